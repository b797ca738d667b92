#!/usr/bin/env bash
# Fails (listing the files) when a tracked C++ file differs from what clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
unformatted=()
while IFS= read -r -d '' file; do
    "$format" --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z -- '*.cpp' '*.h')
if ((${#unformatted[@]})); then
    echo "These files differ from .clang-format (run $format -i on them):"
    printf '  %s\n' "${unformatted[@]}"
    exit 1
fi
echo "Formatting matches .clang-format."
