#!/usr/bin/env bash
# Runs a whole-program script, and runs it once more only when the machinery under the program
# failed it (exit status 75: the X server, the window manager or a bus did not answer), with the
# reason shown. A failure of the program itself (any other status) ends the run at once.
# Usage: run_harnessed.sh <script> [argument...]
set -uo pipefail

script=${1:?usage: run_harnessed.sh <script> [argument...]}
shift
log=$(mktemp "${TMPDIR:-/tmp}/quillpar-harness.XXXXXX") || exit 1
trap 'rm -f "$log"' EXIT

for attempt in 1 2; do
    bash "$script" "$@" 2>"$log"
    status=$?
    cat "$log" >&2
    [[ "$status" -eq 75 ]] || exit "$status"
    reason=$(grep -m1 '^HARNESS:' "$log")
    if [[ "$attempt" -eq 1 ]]; then
        echo "run_harnessed: the machinery failed the first run (${reason:-no reason given}); one more run" >&2
    else
        echo "run_harnessed: the machinery failed the second run too (${reason:-no reason given})" >&2
    fi
done
exit 75
