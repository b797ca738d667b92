#!/bin/sh
# Installs an update archive once the application has exited; takes the updater program's arguments:
#   --app-dir=… --zip-path=… --target-exe=… --source-pid=… --preserve=.env --ready-file=…
# Needs unzip. On failure the installation is left as it was where possible and the old version restarts.

app_dir= zip_path= target_exe= source_pid=0 preserve=.env ready_file=
for argument in "$@"; do
    case "$argument" in
        --app-dir=*) app_dir=${argument#--app-dir=} ;;
        --zip-path=*) zip_path=${argument#--zip-path=} ;;
        --target-exe=*) target_exe=${argument#--target-exe=} ;;
        --source-pid=*) source_pid=${argument#--source-pid=} ;;
        --preserve=*) preserve=${argument#--preserve=} ;;
        --ready-file=*) ready_file=${argument#--ready-file=} ;;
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

fail() {
    message="自动更新失败：$1

更新包保留在：$zip_path"
    printf 'Velora 自动更新失败\n%s\n' "$message" >&2
    command -v notify-send >/dev/null 2>&1 && notify-send -u critical "Velora 自动更新失败" "$message" 2>/dev/null
    [ -x "$target_path" ] && (cd "$app_dir" && nohup "$target_path" >/dev/null 2>&1 &)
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

# Every entry must stay inside the extract folder: absolute names and ".." pieces reject the archive.
entries=$(unzip -Z1 "$zip_path" 2>/dev/null) || fail "无法读取更新包"
if printf '%s\n' "$entries" | tr '\\' '/' | grep -Eq '^/|^[A-Za-z]:|(^|/)\.\.(/|$)'; then
    fail "更新包含有越界路径"
fi
unzip -q -o "$zip_path" -d "$extract_dir" || fail "解压更新包失败"

source_root=$extract_dir
set -- "$extract_dir"/* "$extract_dir"/.[!.]*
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

# Copy the new files over the old ones, then remove what the new version lacks (deepest first).
(cd "$source_root" && find . -mindepth 1) | while IFS= read -r relative; do
    is_preserved "$(basename "$relative")" && continue
    if [ -d "$source_root/$relative" ]; then
        [ -d "$app_dir/$relative" ] || { rm -f "$app_dir/$relative"; mkdir -p "$app_dir/$relative"; } || exit 1
    else
        rm -rf "$app_dir/$relative" && cp -p "$source_root/$relative" "$app_dir/$relative" || exit 1
    fi
done || fail "覆盖安装目录失败"
(cd "$app_dir" && find . -mindepth 1 -depth) | while IFS= read -r relative; do
    is_preserved "$(basename "$relative")" && continue
    if [ -e "$source_root/$relative" ] || [ -L "$source_root/$relative" ]; then
        continue
    fi
    if [ -d "$app_dir/$relative" ] && [ ! -L "$app_dir/$relative" ]; then
        rmdir "$app_dir/$relative" 2>/dev/null
    else
        rm -f "$app_dir/$relative"
    fi
done

[ -e "$target_path" ] || fail "未找到更新后的启动文件: $target_path"
(cd "$app_dir" && nohup "$target_path" >/dev/null 2>&1 &)
rm -rf "$work_dir"
exit 0
