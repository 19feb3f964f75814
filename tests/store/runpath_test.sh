#!/usr/bin/env bash
# Every ELF file the build made (programs, the engine library, test programs and probes): each
# entry of its RUNPATH or RPATH must be an absolute directory or one relative to $ORIGIN. The
# dynamic linker reads an empty entry, or a relative one, against the working directory, so such
# an entry would load a library from wherever the program happens to be started.
# Usage: runpath_test.sh <build dir>
set -uo pipefail

build=${1:?usage: runpath_test.sh <build dir>}
command -v readelf >/dev/null || { echo "FAIL: readelf is not installed" >&2; exit 1; }

checked=0
bad=0
while IFS= read -r -d '' file; do
    [[ "$(head -c 4 "$file" 2>/dev/null | od -An -tx1 | tr -d ' \n')" == 7f454c46 ]] || continue
    checked=$((checked + 1))
    while IFS= read -r path; do
        rest=$path
        while :; do
            entry=${rest%%:*}
            case "$entry" in
            /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
            *)
                echo "FAIL: $file: search path '$path' has the entry '$entry'" >&2
                bad=$((bad + 1))
                break
                ;;
            esac
            [[ "$rest" == *:* ]] || break
            rest=${rest#*:}
        done
    done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
done < <(find "$build" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)

[[ $checked -gt 0 ]] || { echo "FAIL: no ELF file found under $build" >&2; exit 1; }
[[ $bad -eq 0 ]] || exit 1
echo "PASS: $checked ELF files, no search path entry relative to the working directory"
