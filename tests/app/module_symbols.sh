#!/usr/bin/env bash
# A module of the program that takes the rest of the program from the program itself (the
# handicap history window) loads only when every symbol it needs is there: in a library the module
# links, or exported by the program. A function that only the module calls is left out of the
# program by the linker, and the module then fails to load at the user's first click; this finds it
# at build time.
# Usage: module_symbols.sh <module> <program>...
set -euo pipefail
module=${1:?usage: module_symbols.sh <module> <program>...}
shift
(($# > 0)) || { echo "usage: module_symbols.sh <module> <program>..." >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quillpar-symbols.XXXXXX")
trap 'rm -rf "$work"' EXIT

# What the module needs: undefined symbols that carry no library version (versioned ones are the C
# and C++ runtimes').
nm -D --undefined-only "$module" | awk '$1 == "U" && $2 !~ /@/ {print $2}' | sort -u >"$work/needed"
[[ -s "$work/needed" ]] || { echo "no undefined symbols read from $module" >&2; exit 1; }
# What the libraries it links define.
ldd "$module" | awk '/=> \// {print $3}' | while read -r library; do
    nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//'
done | sort -u >"$work/libraries"
status=0
for program in "$@"; do
    nm -D --defined-only "$program" | awk '{print $3}' | sort -u >"$work/program"
    comm -23 "$work/needed" "$work/libraries" | comm -23 - "$work/program" >"$work/missing"
    if [[ -s "$work/missing" ]]; then
        echo "$program does not export what $(basename "$module") needs:"
        c++filt <"$work/missing" | sed 's/^/  /'
        status=1
    fi
done
exit "$status"
