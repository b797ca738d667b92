#!/usr/bin/env bash
# Fails, naming file and header, when a C++ file under src/ includes a header of a folder that
# scripts/arrows.txt does not place below its own, or a QML file imports the module of such a folder. A
# header is known by its file name, which is unique in src/.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A below owner
while IFS= read -r line; do
    line=${line%%#*}
    [[ $line == *:* ]] || continue
    read -r unit <<<"${line%%:*}"
    below[$unit]=" $unit $(echo ${line#*:}) "
done <scripts/arrows.txt

# The listed unit a path under src/ belongs to: its deepest listed folder, else its top folder.
unit_of() {
    local folder=${1%/*}
    while [[ $folder == */* && -z ${below[$folder]+listed} ]]; do
        folder=${folder%/*}
    done
    found=$folder
}

mapfile -t files < <(find src -name '*.h' -o -name '*.cpp' | sed 's|^src/||' | sort)
declare -A unit
for file in "${files[@]}"; do
    unit_of "$file"
    unit[$file]=$found
    [[ $file == *.h ]] && owner[${file##*/}]=${unit[$file]}
done

crossings=0
for file in "${files[@]}"; do
    from=${unit[$file]}
    allowed=${below[$from]:- $from }
    while IFS= read -r header; do
        to=${owner[${header##*/}]:-}
        if [[ -n $to && $allowed != *" $to "* ]]; then
            echo "src/$file includes \"$header\": $from may not depend on $to"
            crossings=$((crossings + 1))
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "src/$file")
done
# A QML file's imports of the project's modules follow the same arrows: Velora.Workspace.Composer is the
# unit workspace/composer, Velora.Editing the unit editing; modules of folders not listed (the theme) are open.
mapfile -t views < <(find src -name '*.qml' | sed 's|^src/||' | sort)
for file in "${views[@]}"; do
    unit_of "$file"
    from=$found
    allowed=${below[$from]:- $from }
    while IFS= read -r module; do
        to=$(echo "${module#Velora.}" | tr 'A-Z.' 'a-z/')
        if [[ -n ${below[$to]+listed} && $allowed != *" $to "* ]]; then
            echo "src/$file imports $module: $from may not depend on $to"
            crossings=$((crossings + 1))
        fi
    done < <(sed -n 's/^[[:space:]]*import[[:space:]]\{1,\}\(Velora\.[A-Za-z.]*\).*/\1/p' "src/$file")
done
if ((crossings)); then
    echo "$crossings include(s) or import(s) cross the arrows of scripts/arrows.txt."
    exit 1
fi
echo "Includes and QML imports follow the arrows of scripts/arrows.txt."
