#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them on the small (1,000 rounds) and the large
# (1,000,000 rounds) book, each of our figures printed beside the bare SQLite one of the same run;
# then the same books on a PostgreSQL server that it starts, our driver beside bare libpq with the
# round trips counted, and each user action over a link that adds 50 ms to every round trip; then
# the grid's peak memory and the start-up against a bare Qt window; and
# at the end ONE table of every figure against its baseline and target (bench/figures.py), from
# the JSON each run wrote into build-bench/figures/. The books are generated once into build-bench/bench-books/.
#   bash bench/run.sh [--huge] [google benchmark flags]
# --huge also measures a 10,000,000-round book (generated once, about a minute and some 500 MB
# on disk): open, Next, Prior, seek last, the live handicap and the grid's Ctrl+End, which the
# table then shows at 10M and as their growth from 1M, in CPU time and, counted by callgrind (a
# fixed number of operations on each book, under a minute in all), in instructions.
# Each timed figure is the median of five repetitions, and the repetitions of all the figures of a
# program run in a random order, interleaved: on a shared machine the speed drifts over minutes, and
# a figure and its baseline measured a minute apart can differ by a third for that alone.
# Other arguments go to Google Benchmark after these and override them (for example
# --benchmark_filter=Next or --benchmark_repetitions=1).
set -euo pipefail
cd "$(dirname "$0")/.."
huge=false
args=()
for arg in "$@"; do
    if [[ $arg == --huge ]]; then
        huge=true
    else
        args+=("$arg")
    fi
done
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLPAR_TESTS=OFF >/dev/null
cmake --build build-bench --target quillpar_bench quillpar_gridbench quillengine \
    quillpar_startup_bare quillpar_startup_program quillpar_pgbench quillpar_delayproxy -j "$(nproc)"
timing=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
    --benchmark_min_time=0.2)
out=build-bench/figures
rm -rf "$out"
mkdir -p "$out"
# The grid's baseline draws dates as the grid does in this locale.
export LC_ALL=C.UTF-8
books=(small large)
if $huge; then
    if [[ ! -f build-bench/bench-books/huge/complete ]]; then
        df -h build-bench
        # The book takes about 500 MB, and twice as much again while it is made.
        free=$(df --output=avail -k build-bench | tail -1)
        if ((free < 3 * 1024 * 1024)); then
            echo "less than 3 GB free for the 10M-round book" >&2
            exit 1
        fi
    fi
    books+=(huge)
fi
for book in "${books[@]}"; do
    bench_filter=() grid_filter=()
    if [[ $book == huge ]]; then
        # Only the figures whose growth the table shows (the rest would take long at this size).
        bench_filter=(--benchmark_filter='^(OpenFirstScreen|NextStep|PriorStep|SeekLast|LiveHandicap)/')
        grid_filter=(--benchmark_filter='^(GridCtrlEnd|GridLast25Paint)/')
    fi
    build-bench/quillpar_bench --book="$book" --benchmark_out="$out/bench-$book.json" \
        --benchmark_out_format=json "${bench_filter[@]}" "${timing[@]}" ${args[@]+"${args[@]}"}
    build-bench/quillpar_gridbench --book="$book" --benchmark_out="$out/grid-$book.json" \
        --benchmark_out_format=json "${grid_filter[@]}" "${timing[@]}" ${args[@]+"${args[@]}"}
done
# With --huge, the growth from 1M to 10M in instructions, which has no cache or memory effects:
# callgrind counts a fixed number of each growth figure's operations, ours and the baseline's,
# on both books (bench/measured.h; instrumentation is on only for those operations, so that each
# program takes seconds under valgrind). figures.py reads the dumps.
if $huge; then
    if command -v valgrind >/dev/null; then
        mkdir -p "$out/callgrind"
        for book in large huge; do
            for program in bench grid; do
                if [[ $program == bench ]]; then
                    filter='^(OpenFirstScreen|NextStep|PriorStep|SeekLast|LiveHandicap)/(ours|bare)$'
                else
                    filter='^(GridCtrlEnd/ours|GridLast25Paint/bare)$'
                fi
                valgrind --tool=callgrind --instr-atstart=no \
                    --callgrind-out-file="$out/callgrind/$program-$book.%p" \
                    "build-bench/quillpar_${program/grid/gridbench}" --book="$book" \
                    --benchmark_min_time=1e-9 --benchmark_filter="$filter" \
                    >"$out/callgrind/$program-$book.log" 2>&1 ||
                    { cat "$out/callgrind/$program-$book.log" >&2; exit 1; }
            done
        done
    else
        echo "valgrind is not installed: the growth in instructions is not measured" >&2
    fi
fi
# The same books on a PostgreSQL server of the run's own (the tests' server script: a cluster in a
# temporary directory on a Unix socket, removed afterwards), our driver beside bare libpq.
pgstate=build-bench/pgserver
postgres_bin=/usr/lib/postgresql/15/bin
trap 'bash tests/server/pgserver.sh stop "$postgres_bin" "$pgstate" >/dev/null' EXIT
bash tests/server/pgserver.sh start "$postgres_bin" "$pgstate"
for book in small large; do
    build-bench/quillpar_pgbench --conninfo="$(<"$pgstate/pgserver.conninfo")" --book="$book" \
        --benchmark_out="$out/pg-$book.json" --benchmark_out_format=json "${timing[@]}" ${args[@]+"${args[@]}"}
done
# Each user action on the large book over a link that adds 50 ms to every round trip (the tests'
# delaying proxy, 25 ms each way, in front of the server's socket): its wall time against its
# round trips x 50 ms + 50 ms.
conninfo=$(<"$pgstate/pgserver.conninfo")
socket="$(sed -E 's/.*host=([^ ]+).*/\1/' <<<"$conninfo")/.s.PGSQL.$(sed -E 's/.*port=([^ ]+).*/\1/' <<<"$conninfo")"
build-bench/quillpar_delayproxy "$socket" 25 --detached >"$out/delayproxy.txt" &
proxy=$!
trap 'kill "$proxy" 2>/dev/null; bash tests/server/pgserver.sh stop "$postgres_bin" "$pgstate" >/dev/null' EXIT
for _ in $(seq 50); do
    grep -q '^port ' "$out/delayproxy.txt" && break
    sleep 0.1
done
port=$(sed -n 's/^port //p' "$out/delayproxy.txt")
[[ -n $port ]] || { echo "the delaying proxy did not start" >&2; exit 1; }
build-bench/quillpar_pgbench --conninfo="$conninfo host=127.0.0.1 port=$port" --book=large \
    --link=50 --link-out="$out/slowlink-large.json"
kill "$proxy"
wait "$proxy" 2>/dev/null || true
bash tests/server/pgserver.sh stop "$postgres_bin" "$pgstate"
trap - EXIT
# Peak memory of the grid scrolled to the end of the large book, and of the same on an empty one.
for book in large empty; do
    build-bench/quillpar_gridbench --memory --book="$book" | tee "$out/memory-$book.txt"
done
bash bench/startup.sh build-bench | tee "$out/startup.txt"
echo
python3 bench/figures.py "$out"
