#!/bin/sh
# Installs an update archive once the application has exited; takes the updater program's arguments:
#   --app-dir=… --zip-path=… --target-exe=… --source-pid=… --preserve=.env --ready-file=… [--result-file=…]
# Needs unzip. The new version is staged inside the application folder and swapped in entry by entry; a
# failure at any step puts the old entries back, restarts the old version and leaves the reason in the
# result file for the application's next start.

umask 022
max_bytes=1073741824

app_dir= zip_path= target_exe= source_pid=0 preserve=.env ready_file= result_file=
for argument in "$@"; do
    case "$argument" in
        --app-dir=*) app_dir=${argument#--app-dir=} ;;
        --zip-path=*) zip_path=${argument#--zip-path=} ;;
        --target-exe=*) target_exe=${argument#--target-exe=} ;;
        --source-pid=*) source_pid=${argument#--source-pid=} ;;
        --preserve=*) preserve=${argument#--preserve=} ;;
        --ready-file=*) ready_file=${argument#--ready-file=} ;;
        --result-file=*) result_file=${argument#--result-file=} ;;
    esac
done
target_path="$app_dir/$target_exe"

# Created only if absent: when the application stopped waiting it took the flag, and this late script
# must not install.
if [ -n "$ready_file" ]; then
    (set -C && printf ready > "$ready_file") 2>/dev/null || exit 0
fi

is_preserved() {
    old_ifs=$IFS
    IFS=';'
    for name in $preserve; do
        if [ -n "$name" ] && [ "$name" = "$1" ]; then
            IFS=$old_ifs
            return 0
        fi
    done
    IFS=$old_ifs
    return 1
}

work_dir= staging= backup=

fail() {
    message="更新未能安装：$1

更新包保留在：$zip_path"
    printf 'Velora 自动更新失败\n%s\n' "$message" >&2
    [ -n "$staging" ] && rm -rf "$staging"
    # Only an empty backup goes: anything still in it is an old file that could not be put back.
    [ -n "$backup" ] && rmdir "$backup" 2>/dev/null
    if [ -n "$result_file" ]; then
        mkdir -p "$(dirname "$result_file")" &&
            printf '%s' "$message" > "$result_file.tmp" && mv -f "$result_file.tmp" "$result_file"
    fi
    command -v notify-send >/dev/null 2>&1 && notify-send -u critical "Velora 自动更新失败" "$message" 2>/dev/null
    [ -x "$target_path" ] && (cd "$app_dir" && nohup "$target_path" >/dev/null 2>&1 &)
    [ -n "$work_dir" ] && rm -rf "$work_dir"
    exit 1
}

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/Velora_Update_XXXXXXXXXXXXXXXX") || fail "无法创建临时目录"
extract_dir="$work_dir/extract"
mkdir -p "$extract_dir" || fail "无法创建临时目录"

if [ "$source_pid" -gt 0 ] 2>/dev/null; then
    waited=0
    while kill -0 "$source_pid" 2>/dev/null && [ "$waited" -lt 1200 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
fi

# Everything is judged from the archive's listing before a byte is extracted.
listing=$(zipinfo -s "$zip_path" 2>&1)
listed=$?
case "$listing" in *"Empty zipfile."*) fail "更新包是空的" ;; esac
[ "$listed" -eq 0 ] || fail "无法读取更新包"
entries=$(unzip -Z1 "$zip_path" 2>/dev/null) || fail "无法读取更新包"
# Every entry must stay inside the extract folder: absolute names and ".." pieces reject the archive.
if printf '%s\n' "$entries" | tr '\\' '/' | grep -Eq '^/|^[A-Za-z]:|(^|/)\.\.(/|$)'; then
    fail "更新包含有越界路径"
fi
if printf '%s\n' "$listing" | grep -q '^l'; then
    fail "更新包含有链接"
fi
total=$(zipinfo -t "$zip_path" 2>/dev/null | sed -n 's/^[0-9]* files*, \([0-9]*\) bytes* uncompressed.*/\1/p')
[ -n "$total" ] || fail "无法读取更新包"
[ "$total" -le "$max_bytes" ] || fail "更新包解压后超过 $((max_bytes / 1048576)) MB 的上限"

unzip -q -o "$zip_path" -d "$extract_dir" || fail "解压更新包失败"
[ -z "$(find "$extract_dir" -type l)" ] || fail "更新包含有链接"
# No installed file is writable by group or others, nor setuid or setgid.
chmod -R go-w,ug-s "$extract_dir" || fail "解压更新包失败"

source_root=$extract_dir
set -- "$extract_dir"/* "$extract_dir"/.[!.]* "$extract_dir"/..?*
single=
count=0
for entry in "$@"; do
    [ -e "$entry" ] || continue
    count=$((count + 1))
    single=$entry
done
if [ "$count" -eq 1 ] && [ -d "$single" ]; then
    source_root=$single
fi
[ -n "$(ls -A "$source_root")" ] || fail "更新包是空的"
[ -f "$source_root/$target_exe" ] && [ -x "$source_root/$target_exe" ] ||
    fail "更新包中没有可启动的 $target_exe"

# Stage the new version inside the application folder, with the preserved files at their old places.
[ -d "$app_dir" ] || fail "安装目录不存在：$app_dir"
staging=$(mktemp -d "$app_dir/.velora-staging-XXXXXX") || fail "无法在安装目录中准备更新：$app_dir"
backup=$(mktemp -d "$app_dir/.velora-backup-XXXXXX") || fail "无法在安装目录中准备更新：$app_dir"
staging_name=$(basename "$staging")
backup_name=$(basename "$backup")

cp -R -p "$source_root/." "$staging/" || fail "无法复制新版本的文件"
(cd "$staging" && find . -type f) | while IFS= read -r relative; do
    if is_preserved "$(basename "$relative")"; then
        rm -f "$staging/$relative" || exit 1
    fi
done || fail "无法复制新版本的文件"
(cd "$app_dir" && find . \( -path "./$staging_name" -o -path "./$backup_name" \) -prune -o -type f -print) |
    while IFS= read -r relative; do
        is_preserved "$(basename "$relative")" || continue
        relative=${relative#./}
        printf '%s' "$relative" > "$work_dir/kept"
        [ -e "$staging/$relative" ] || [ -L "$staging/$relative" ] && exit 2
        mkdir -p "$(dirname "$staging/$relative")" && cp -p "$app_dir/$relative" "$staging/$relative" || exit 1
    done
case $? in
    0) ;;
    2) fail "无法保留 $(cat "$work_dir/kept")：新版本在同一位置有同名的文件夹" ;;
    *) fail "无法保留 $(cat "$work_dir/kept")" ;;
esac

# Swap: old entries aside, staged entries in; on a failure every old entry goes back.
restore() {
    if [ -f "$work_dir/moved-in" ]; then
        while IFS= read -r name; do
            rm -rf "${app_dir:?}/$name"
        done < "$work_dir/moved-in"
    fi
    find "$backup" -mindepth 1 -maxdepth 1 -exec mv {} "$app_dir/" \;
}
find "$app_dir" -mindepth 1 -maxdepth 1 ! -name "$staging_name" ! -name "$backup_name" -exec mv {} "$backup/" \; &&
    [ -z "$(find "$app_dir" -mindepth 1 -maxdepth 1 ! -name "$staging_name" ! -name "$backup_name")" ] ||
    { restore; fail "无法移走旧文件"; }
(cd "$staging" && find . -mindepth 1 -maxdepth 1) | while IFS= read -r name; do
    name=${name#./}
    mv "$staging/$name" "$app_dir/$name" || exit 1
    printf '%s\n' "$name" >> "$work_dir/moved-in"
done || { restore; fail "无法放入新文件"; }

rm -rf "$backup"
rmdir "$staging"
(cd "$app_dir" && nohup "$target_path" >/dev/null 2>&1 &)
rm -rf "$work_dir"
exit 0
