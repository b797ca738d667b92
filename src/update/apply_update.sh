#!/bin/sh
# Installs an update once the application has exited. The application has already extracted and checked
# the archive (the script needs no archive tool); it passes the updater program's arguments and the
# extracted folder:
#   --app-dir=… --zip-path=… --target-exe=… --source-pid=… --preserve=.env --ready-file=… [--result-file=…]
#   --source-dir=… [--work-dir=…]
# Uses only what every system has (sh, cp, mv, rm, find, sed, mkdir, mktemp), and flock when it is there.
# The new version is staged inside the application folder and swapped in entry by entry under a journal
# (the same the updater program writes), the program last; a failure puts the old entries back, and after
# a kill the application's next start repairs the folder from the journal. A failure restarts the old
# version and leaves the reason in the result file for the application's next start.

umask 022

app_dir= zip_path= target_exe= source_pid=0 preserve=.env ready_file= result_file= source_dir= app_work_dir=
for argument in "$@"; do
    case "$argument" in
        --app-dir=*) app_dir=${argument#--app-dir=} ;;
        --zip-path=*) zip_path=${argument#--zip-path=} ;;
        --target-exe=*) target_exe=${argument#--target-exe=} ;;
        --source-pid=*) source_pid=${argument#--source-pid=} ;;
        --preserve=*) preserve=${argument#--preserve=} ;;
        --ready-file=*) ready_file=${argument#--ready-file=} ;;
        --result-file=*) result_file=${argument#--result-file=} ;;
        --source-dir=*) source_dir=${argument#--source-dir=} ;;
        --work-dir=*) app_work_dir=${argument#--work-dir=} ;;
    esac
done
target_path="$app_dir/$target_exe"
journal="$app_dir/.velora-update-journal"

# Created only if absent: when the application stopped waiting it took the flag, and this late script
# must not install.
if [ -n "$ready_file" ]; then
    (set -C && printf ready > "$ready_file") 2>/dev/null || exit 0
fi

# VELORA_TEST_KILL_AFTER_STEP=k kills this script after step k, so the tests can interrupt it anywhere.
steps=0
step() {
    steps=$((steps + 1))
    [ "$steps" = "${VELORA_TEST_KILL_AFTER_STEP:-0}" ] && kill -9 $$
}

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
    if [ -n "$result_file" ]; then
        mkdir -p "$(dirname "$result_file")" &&
            printf '%s' "$message" > "$result_file.tmp" && mv -f "$result_file.tmp" "$result_file"
    fi
    command -v notify-send >/dev/null 2>&1 && notify-send -u critical "Velora 自动更新失败" "$message" 2>/dev/null
    [ -x "$target_path" ] && (cd "$app_dir" && nohup "$target_path" >/dev/null 2>&1 &)
    [ -n "$work_dir" ] && rm -rf "$work_dir"
    [ -n "$app_work_dir" ] && rm -rf "$app_work_dir"
    exit 1
}

# Gives up a swap that moved nothing yet (or that was put back): the staging goes, the journal after it.
abandon() {
    [ -n "$staging" ] && rm -rf "$staging"
    [ -n "$backup" ] && rmdir "$backup" 2>/dev/null
    rm -f "$journal"
    fail "$1"
}

# Replaces the journal in one step: written aside under a lock (held until the next one), then renamed.
write_journal() {
    exec 9> "$journal.tmp" || return 1
    if command -v flock >/dev/null 2>&1; then
        flock -x 9 || return 1
    fi
    {
        printf 'velora-update 1\nphase=%s\nstaging=%s\nbackup=%s\ntarget=%s\n' \
            "$1" "$staging_name" "$backup_name" "$target_exe"
        if [ "$1" = swap ]; then
            sed 's/^/new=/' "$work_dir/new-entries"
        fi
    } >&9 || return 1
    mv -f "$journal.tmp" "$journal"
}

# Puts every old entry back and fails with $1; the journal stays when something could not be moved, so
# the application's next start tries again.
roll_back() {
    restored=true
    while IFS= read -r name; do
        [ "$name" = "$target_exe" ] && continue
        [ -e "$staging/$name" ] || [ -L "$staging/$name" ] && continue
        if [ -e "$app_dir/$name" ] || [ -L "$app_dir/$name" ]; then
            mv "$app_dir/$name" "$staging/$name" || restored=false
        fi
    done < "$work_dir/new-entries"
    (cd "$backup" && find . -mindepth 1 -maxdepth 1) | sed 's|^\./||' > "$work_dir/backed-up"
    while IFS= read -r name; do
        mv "$backup/$name" "$app_dir/$name" || restored=false
    done < "$work_dir/backed-up"
    $restored || fail "$1；部分旧文件未能恢复，保留在 $backup"
    abandon "$1"
}

[ -d "$app_dir" ] || fail "安装目录不存在：$app_dir"
if [ -e "$app_dir/installed-by-package-manager" ]; then
    fail "$app_dir 由系统的软件包管理器安装和管理，只能通过软件包管理器更新。"
fi
[ -w "$app_dir" ] || fail "没有写入 $app_dir 的权限，无法在这里安装更新。"

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/Velora_Update_XXXXXXXXXXXXXXXX") || fail "无法创建临时目录"

if [ "$source_pid" -gt 0 ] 2>/dev/null; then
    waited=0
    while kill -0 "$source_pid" 2>/dev/null && [ "$waited" -lt 1200 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
fi

[ -d "$source_dir" ] && [ -n "$(ls -A "$source_dir")" ] || fail "更新包是空的"
[ -f "$source_dir/$target_exe" ] && [ -x "$source_dir/$target_exe" ] ||
    fail "更新包中没有可启动的 $target_exe"
# The application repairs an interrupted swap at its start; a journal now is another updater at work.
[ -e "$journal" ] && fail "另一个更新正在安装到 $app_dir"

# Stage the new version inside the application folder, with the preserved files at their old places. The
# journal names both folders before they exist: one without a journal is a leftover.
suffix=$(LC_ALL=C tr -dc 'a-z0-9' < /dev/urandom | head -c 8)
staging_name=.velora-staging-$suffix
backup_name=.velora-backup-$suffix
staging="$app_dir/$staging_name"
backup="$app_dir/$backup_name"
write_journal staging || { staging= backup=; abandon "无法写入更新记录 $journal"; }
step
mkdir "$staging" "$backup" || abandon "无法在安装目录中准备更新：$app_dir"

cp -R -p "$source_dir/." "$staging/" || abandon "无法复制新版本的文件"
(cd "$staging" && find . -type f) > "$work_dir/staged-files" || abandon "无法复制新版本的文件"
while IFS= read -r relative; do
    if is_preserved "$(basename "$relative")"; then
        rm -f "$staging/$relative" || abandon "无法复制新版本的文件"
    fi
done < "$work_dir/staged-files"
(cd "$app_dir" && find . \( -path "./$staging_name" -o -path "./$backup_name" \) -prune -o -type f -print) \
    > "$work_dir/old-files" || abandon "无法读取安装目录"
while IFS= read -r relative; do
    is_preserved "$(basename "$relative")" || continue
    relative=${relative#./}
    if [ -e "$staging/$relative" ] || [ -L "$staging/$relative" ]; then
        abandon "无法保留 $relative：新版本在同一位置有同名的文件夹"
    fi
    mkdir -p "$(dirname "$staging/$relative")" && cp -p "$app_dir/$relative" "$staging/$relative" ||
        abandon "无法保留 $relative"
done < "$work_dir/old-files"
step

# Swap: old entries aside (the program stays), staged entries in, the program last.
(cd "$staging" && find . -mindepth 1 -maxdepth 1) | sed 's|^\./||' > "$work_dir/new-entries"
write_journal swap || abandon "无法写入更新记录 $journal"
step
(cd "$app_dir" && find . -mindepth 1 -maxdepth 1) | sed 's|^\./||' > "$work_dir/old-entries"
while IFS= read -r name; do
    case "$name" in
        "$staging_name" | "$backup_name" | .velora-update-journal | .velora-update-journal.tmp | "$target_exe")
            continue ;;
    esac
    mv "$app_dir/$name" "$backup/$name" || roll_back "无法移走旧文件 $name"
    step
done < "$work_dir/old-entries"
while IFS= read -r name; do
    [ "$name" = "$target_exe" ] && continue
    mv "$staging/$name" "$app_dir/$name" || roll_back "无法放入新文件 $name"
    step
done < "$work_dir/new-entries"
# One rename replaces the program: until then the old one starts (and repairs the folder first).
mv -f "$staging/$target_exe" "$target_path" || roll_back "无法放入新文件 $target_exe"
step
rm -f "$journal"
step
rm -rf "$backup" "$staging"
exec 9>&-

# A folder named after the old version takes the new version's name, when nothing is in the way.
versioned() {
    printf '%s\n' "$1" | grep -Eq '^Velora-[0-9]+(\.[0-9]+)*$'
}
old_name=$(basename "$app_dir")
new_name=$(basename "$source_dir")
if [ "$old_name" != "$new_name" ] && versioned "$old_name" && versioned "$new_name"; then
    renamed="$(dirname "$app_dir")/$new_name"
    if [ ! -e "$renamed" ] && [ ! -L "$renamed" ] && mv "$app_dir" "$renamed"; then
        app_dir=$renamed
        target_path="$app_dir/$target_exe"
    fi
fi

(cd "$app_dir" && nohup "$target_path" >/dev/null 2>&1 &)
# Installed: the archive, the extracted copy, this script's own folder have done their work.
rm -f "$zip_path"
[ -n "$app_work_dir" ] && rm -rf "$app_work_dir"
rm -rf "$work_dir"
script_dir=$(dirname "$0")
case "$(basename "$script_dir")" in qmv_update_script_*) rm -rf "$script_dir" ;; esac
exit 0
