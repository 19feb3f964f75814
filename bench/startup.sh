#!/usr/bin/env bash
# Start-up until the main window and every visible child of it have painted, against a bare Qt
# Widgets program that shows a QMainWindow of the same size with a QLabel of text, measured the
# same way: the wall clock from just before the process is started to the end of the event that
# completed the window's first paint (bench/startup_probe.h). Each runs N times (20 by default),
# alternating, on the offscreen platform, from a score book made by a first start (so no box is
# shown). Prints the medians and the ratio; then the medians of the processor time each had used
# by then, which a busy machine does not stretch (the wall time less it is time spent waiting:
# for the processor, the disk, other threads).
# With --instructions it also counts, under callgrind, the instructions each executes until then
# (every thread of the process, and the main thread alone), which a busy machine does not change.
# Usage: startup.sh <build dir> [runs] [--instructions]
set -euo pipefail
build=$(cd "${1:?usage: startup.sh <build dir> [runs] [--instructions]}" && pwd)
runs=${2:-20}
instructions=${3:-}
bare="$build/bench/quillpar_startup_bare"
program="$build/quillpar_startup_program"
[[ -x "$bare" && -x "$program" ]] || { echo "build the targets quillpar_startup_bare and quillpar_startup_program first" >&2; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/quillpar-startup.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/work" "$root/config" "$root/xdg" "$root/runtime"
chmod 700 "$root/runtime"
export XDG_CONFIG_HOME="$root/config" XDG_CONFIG_DIRS="$root/xdg" XDG_RUNTIME_DIR="$root/runtime"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# One run: microseconds from the start of the process to the end of its window's first paint, and
# the processor microseconds it had used by then.
one() {
    local start painted
    start=$(date +%s%N)
    painted=$(cd "$root/work" && "$1" 2>/dev/null | awk '/^first-paint/ {print $2, $3}')
    [[ -n "$painted" ]] || { echo "no first paint from $1" >&2; exit 1; }
    read -r at used <<<"$painted"
    echo "$(((at - start) / 1000)) $((used / 1000))"
}

# The book of a first start, made without the first start's "BDE Error" box.
(cd "$root/work" && "$program" --make-book)

median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print int((a[NR/2]+a[NR/2+1])/2)}'; }
bare_times=()
program_times=()
bare_used=()
program_used=()
for _ in $(seq 1 "$runs"); do
    read -r wall used <<<"$(one "$bare")"
    bare_times+=("$wall")
    bare_used+=("$used")
    read -r wall used <<<"$(one "$program")"
    program_times+=("$wall")
    program_used+=("$used")
done
b=$(printf '%s\n' "${bare_times[@]}" | median)
p=$(printf '%s\n' "${program_times[@]}" | median)
printf 'bare Qt window:       median %6.1f ms over %d runs\n' "$(echo "$b/1000" | bc -l)" "$runs"
printf 'Quillpar main window: median %6.1f ms over %d runs\n' "$(echo "$p/1000" | bc -l)" "$runs"
printf 'ratio %.2f (target at most 1.3)\n' "$(echo "$p/$b" | bc -l)"
bu=$(printf '%s\n' "${bare_used[@]}" | median)
pu=$(printf '%s\n' "${program_used[@]}" | median)
printf 'processor time until then: bare %.1f ms, Quillpar %.1f ms, ratio %.2f\n' \
    "$(echo "$bu/1000" | bc -l)" "$(echo "$pu/1000" | bc -l)" "$(echo "$pu/$bu" | bc -l)"

# The instructions until the first paint: the probe dumps callgrind's count there (with
# --separate-threads a file a thread: "<out>.1-01" the main thread's). A thread that had ended by
# then (the program's font configuration reader, joined before the forms are made) is in the
# process's last dump only ("<out>-NN"), all of it before the first paint.
if [[ $instructions == --instructions ]]; then
    count() {
        local out="$root/callgrind-$(basename "$1")"
        (cd "$root/work" && valgrind --tool=callgrind --separate-threads=yes \
            --callgrind-out-file="$out" "$1" >/dev/null 2>&1)
        local main all file n thread
        main=$(awk '/^totals:/ {print $2; exit}' "$out.1-01")
        all=$main
        for file in "$out"-*; do
            thread=${file##*-}
            [[ $thread == 01 || -e "$out.1-$thread" ]] && continue
            n=$(awk '/^totals:/ {print $2; exit}' "$file")
            all=$((all + n))
        done
        echo "$all $main"
    }
    read -r ball bmain <<<"$(count "$bare")"
    read -r pall pmain <<<"$(count "$program")"
    printf 'instructions until then (all threads / main thread): bare %.2f M / %.2f M, Quillpar %.2f M / %.2f M, ratio %.2f / %.2f\n' \
        "$(echo "$ball/1000000" | bc -l)" "$(echo "$bmain/1000000" | bc -l)" \
        "$(echo "$pall/1000000" | bc -l)" "$(echo "$pmain/1000000" | bc -l)" \
        "$(echo "$pall/$ball" | bc -l)" "$(echo "$pmain/$bmain" | bc -l)"
fi
