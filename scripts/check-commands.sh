#!/usr/bin/env bash
# Fails, naming the Debian package, when a command the tests run is not on this machine. The list
# is tests/commands.list; scripts/install-deps.sh installs the same packages.
set -euo pipefail
cd "$(dirname "$0")/.."

# present <entry>: the command on PATH, the module of Debian's Python, or the file.
present() {
    case "$1" in
        python3:*) /usr/bin/python3 -c "import ${1#python3:}" >/dev/null 2>&1 ;;
        /*) [[ -e "$1" ]] ;;
        *) command -v "$1" >/dev/null 2>&1 ;;
    esac
}

# The packages scripts/install-deps.sh installs: the words of its package list (comments aside).
installed=" $(sed -n '/^packages=(/,/^)/p' scripts/install-deps.sh |
    grep -v '=(\|^)\|^ *#' | tr -s ' \n' ' ') "

missing=0
while read -r entry package _; do
    [[ -z "$entry" || "$entry" == \#* ]] && continue
    if [[ "$installed" != *" $package "* ]]; then
        echo "not installed by scripts/install-deps.sh: $package (for $entry)" >&2
        missing=1
    fi
    if ! present "$entry"; then
        echo "missing: $entry (Debian package $package; scripts/install-deps.sh installs it)" >&2
        missing=1
    fi
done <tests/commands.list
exit "$missing"
