#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them on the small (1,000 rounds) and the large
# (1,000,000 rounds) book, each of our figures printed beside the bare SQLite one of the same run;
# then the grid's peak memory and the start-up against a bare Qt window; and at the end ONE table
# of every figure against its baseline and target (bench/figures.py), from the JSON each run
# wrote into build-bench/figures/. The books are generated once into build-bench/bench-books/.
# Extra arguments go to Google Benchmark (for example --benchmark_filter=Next or
# --benchmark_repetitions=3, whose medians the table then takes).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLPAR_TESTS=OFF >/dev/null
cmake --build build-bench --target quillpar_bench quillpar_gridbench quillengine \
    quillpar_startup_bare quillpar_startup_program -j "$(nproc)"
out=build-bench/figures
rm -rf "$out"
mkdir -p "$out"
for book in small large; do
    build-bench/quillpar_bench --book="$book" --benchmark_out="$out/bench-$book.json" \
        --benchmark_out_format=json "$@"
    build-bench/quillpar_gridbench --book="$book" --benchmark_out="$out/grid-$book.json" \
        --benchmark_out_format=json "$@"
done
# Peak memory of the grid scrolled to the end of the large book, and of the same on an empty one.
for book in large empty; do
    build-bench/quillpar_gridbench --memory --book="$book" | tee "$out/memory-$book.txt"
done
bash bench/startup.sh build-bench | tee "$out/startup.txt"
echo
python3 bench/figures.py "$out"
