#!/usr/bin/env bash
# Installs what is missing, checks the source format, then builds and runs the whole test suite
# twice: the normal build and the AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Every command the tests run is here, or the run stops now naming its package.
bash scripts/check-commands.sh
jobs=$(nproc)

# Every tracked source in the project's clang-format style; checked first, so that it fails fast.
# Outside a git checkout (an unpacked archive) the source folders are searched instead.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.h' '*.cpp'
else
    find app bench datactl engine fuzz handicap platform store tests ui \
        \( -name '*.h' -o -name '*.cpp' \) -print0
fi | xargs -0 clang-format --dry-run --Werror

# Every test must pass at its first run. The whole-program runs (label "program") drive the real
# binary under an X server of their own; their harness (tests/app/run_harnessed.sh) runs one again
# only when the X server, the window manager or a bus failed it, never for the program's fault.
run_tests() {
    ctest --preset "$1" -j "$jobs" -LE program
    ctest --preset "$1" -j "$jobs" -L program
}

cmake --preset default
cmake --build --preset default -j "$jobs"
run_tests default

cmake --preset asan
cmake --build --preset asan -j "$jobs"
run_tests asan
