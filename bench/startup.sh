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
# With --trace it then runs each N times more with QUILLPAR_STARTUP_TRACE set and prints the
# timeline of a start (bench/startup_trace.h): for each phase the medians of its time since the
# process was started, the main thread's processor time, page faults and context switches by then.
# With --realtime every timed run (and this script's own steps between them) runs at a real-time
# priority (SCHED_FIFO, by chrt; needs root or CAP_SYS_NICE), both programs alike: on a machine
# shared with builds the wall times are then those of an idle machine, both cores free for the
# process's threads, instead of whatever share the other work leaves (a figure that moves by a
# third between runs). The callgrind counts run at the normal priority.
# Usage: startup.sh <build dir> [runs] [--instructions] [--trace] [--realtime]
set -euo pipefail
usage='usage: startup.sh <build dir> [runs] [--instructions] [--trace] [--realtime]'
build=$(cd "${1:?$usage}" && pwd)
shift
runs=20
instructions=
trace=
realtime=
for arg in "$@"; do
    case $arg in
    --instructions) instructions=$arg ;;
    --trace) trace=$arg ;;
    --realtime) realtime=$arg ;;
    *[!0-9]* | '') echo "$usage" >&2; exit 2 ;;
    *) runs=$arg ;;
    esac
done
bare="$build/bench/quillpar_startup_bare"
program="$build/quillpar_startup_program"
[[ -x "$bare" && -x "$program" ]] || { echo "build the targets quillpar_startup_bare and quillpar_startup_program first" >&2; exit 1; }
# The script itself at the real-time priority, so that the clock's start, the process's start and
# the reading of its output are not delayed by other work either.
if [[ -n $realtime && ${QUILLPAR_STARTUP_REALTIME:-} != 1 ]]; then
    QUILLPAR_STARTUP_REALTIME=1 exec chrt --fifo 10 bash "$0" "$build" "$@"
fi
normal_priority=()
[[ -n $realtime ]] && normal_priority=(chrt --other 0)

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
        (cd "$root/work" && ${normal_priority[@]+"${normal_priority[@]}"} valgrind --tool=callgrind --separate-threads=yes \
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

# The timeline: each phase's stamps relative to the process's start, as medians over the runs.
if [[ $trace == --trace ]]; then
    stamps="$root/stamps"
    : >"$stamps"
    timeline() {
        local start
        start=$(date +%s%N)
        (cd "$root/work" && QUILLPAR_STARTUP_TRACE=1 "$1" 2>/dev/null) |
            awk -v start="$start" -v program="$2" -v run="$3" \
                '$1 == "phase" {printf "%s %d %s %.3f %.3f %d %d %d\n", program, run, $2, ($3 - start) / 1e6, $4 / 1e6, $5, $6, $7}
                 $1 == "first-paint" {printf "%s %d painted %.3f - - - -\n", program, run, ($2 - start) / 1e6}' >>"$stamps"
    }
    for run in $(seq 1 "$runs"); do
        timeline "$bare" bare "$run"
        timeline "$program" quillpar "$run"
    done
    python3 - "$stamps" <<'PYTHON'
import collections, statistics, sys
phases = collections.defaultdict(lambda: collections.defaultdict(list))
for line in open(sys.argv[1]):
    program, _, phase, *values = line.split()
    for i, value in enumerate(values):
        if value != '-':
            phases[program][phase].append((i, float(value)))
for program in ('bare', 'quillpar'):
    print(f'{program}: phase (medians)      ms since start   main thread: cpu ms  faults  waits  preempted')
    rows = []
    for phase, values in phases[program].items():
        columns = [statistics.median(v for i, v in values if i == c) if any(i == c for i, _ in values) else None
                   for c in range(5)]
        rows.append((columns[0], phase, columns))
    for _, phase, columns in sorted(rows):
        shown = ['%8.2f' % columns[0]] + [('%8.2f' % c if k == 0 else '%6d' % c) if c is not None else '%6s' % '-'
                                           for k, c in enumerate(columns[1:])]
        print(f'  {phase:24s} {shown[0]}          {"  ".join(shown[1:])}')
PYTHON
fi
