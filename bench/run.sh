#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them on the small (1,000 rounds) and the large
# (1,000,000 rounds) book, each of our figures printed beside the bare SQLite one of the same run.
# The books are generated once into build-bench/bench-books/. Extra arguments go to Google
# Benchmark (for example --benchmark_filter=Next).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLPAR_TESTS=OFF >/dev/null
cmake --build build-bench --target quillpar_bench quillpar_gridbench quillengine -j "$(nproc)"
for book in small large; do
    build-bench/quillpar_bench --book="$book" "$@"
    build-bench/quillpar_gridbench --book="$book" "$@"
done
# Peak memory of the grid scrolled to the end of the large book, and of the same on an empty one.
for book in large empty; do
    build-bench/quillpar_gridbench --memory --book="$book"
done
