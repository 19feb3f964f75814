#!/usr/bin/env bash
# run_harnessed.sh runs a whole-program script again only when the machinery failed it: a
# program's failure ends the run at its first try, a harness failure gets one more try, with the
# reason printed, and two harness failures in a row fail the run.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillpar-harnessed.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

# A script that counts its runs in a file and ends with the statuses given, one a run.
cat >"$scratch/script.sh" <<'SCRIPT'
source "$(dirname "$0")/harness.sh"
count_file=$1
shift
runs=$(($(cat "$count_file" 2>/dev/null || echo 0) + 1))
echo "$runs" >"$count_file"
status=${!runs:-0}
case "$status" in
    0) echo "PASS" ;;
    75) harness_fail "the X server did not answer" ;;
    *) fail "a wrong text" ;;
esac
SCRIPT
cp "$here/harness.sh" "$scratch/harness.sh"

failures=0
# case: statuses of successive runs | expected status | expected runs | text the output must hold
while IFS='|' read -r statuses want_status want_runs want_text; do
    rm -f "$scratch/count"
    # shellcheck disable=SC2086 # the statuses are separate arguments
    output=$(bash "$here/run_harnessed.sh" "$scratch/script.sh" "$scratch/count" $statuses 2>&1)
    status=$?
    runs=$(cat "$scratch/count")
    if [[ "$status" != "$want_status" || "$runs" != "$want_runs" || "$output" != *"$want_text"* ]]; then
        echo "FAIL: runs ending '$statuses' gave status $status after $runs run(s), expected" \
            "$want_status after $want_runs, with \"$want_text\"; output: $output" >&2
        failures=$((failures + 1))
    fi
done <<'CASES'
0|0|1|PASS
1 0|1|1|FAIL: a wrong text
75 0|0|2|the machinery failed the first run (HARNESS: the X server did not answer)
75 1|1|2|FAIL: a wrong text
75 75 0|75|2|the machinery failed the second run too
CASES
((failures == 0)) && echo "PASS"
exit $((failures > 0))
