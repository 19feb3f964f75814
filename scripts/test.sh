#!/usr/bin/env bash
# Installs what is missing, checks the source format, then builds and runs the whole test suite
# twice: the normal build and the AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

# Every tracked source in the project's clang-format style; checked first, so that it fails fast.
# Outside a git checkout (an unpacked archive) the source folders are searched instead.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.h' '*.cpp'
else
    find app bench datactl engine fuzz handicap platform store tests ui \
        \( -name '*.h' -o -name '*.cpp' \) -print0
fi | xargs -0 clang-format --dry-run --Werror

# The whole-program runs (label "program") drive the real binary under an X server of their own
# with a window manager and the accessibility bus; a run that the display machinery fails (a bus
# that does not answer in time on a loaded machine) gets one more try. Every other test must
# pass at its first run.
run_tests() {
    ctest --preset "$1" -j "$jobs" -LE program
    ctest --preset "$1" -j "$jobs" -L program --repeat until-pass:2
}

cmake --preset default
cmake --build --preset default -j "$jobs"
run_tests default

cmake --preset asan
cmake --build --preset asan -j "$jobs"
run_tests asan
