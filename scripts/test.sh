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

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
