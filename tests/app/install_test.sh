#!/usr/bin/env bash
# The installed program: `cmake --install` into a staging prefix must lay out bin/, the engine
# library where the program's RUNPATH points, the desktop entry (valid for the launchers) and the
# icons; then the staged program, started from an empty directory as a launcher would start it,
# must find its engine library there (first start: alias, tables, main window, status 0).
# Usage: install_test.sh <build dir> <engine dir> <data dir> <whole_program.sh>
#   (the engine and data directories relative to the prefix, as the build configured them)
set -uo pipefail

build=${1:?usage: install_test.sh <build dir> <engine dir> <data dir> <whole_program.sh>}
engine_dir=${2:?}
data_dir=${3:?}
whole_program=${4:?}

source "$(dirname "$0")/harness.sh"
require desktop-file-validate readelf od cmake

stage=$(mktemp -d "${TMPDIR:-/tmp}/quillpar-install.XXXXXX") || fail "no temporary directory"
trap 'rm -rf "$stage"' EXIT
prefix="$stage/prefix with space"

cmake --install "$build" --prefix "$prefix" >"$stage/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$stage/install.log")"

program="$prefix/bin/quillpar"
library="$prefix/$engine_dir/libquillengine.so"
desktop="$prefix/share/applications/quillpar.desktop"
[[ -x "$program" ]] || fail "no program at bin/quillpar"
[[ -f "$library" ]] || fail "no engine library at $engine_dir"
# The modules loaded on first use (the server driver, the printer, the handicap history) beside it.
for module in libquillengine_postgres.so libquillpar_printer.so libquillpar_history.so; do
    [[ -f "$prefix/$engine_dir/$module" ]] || fail "no $module at $engine_dir"
done

# The program's RUNPATH names the library's directory relative to the program itself.
runpath=$(readelf -d "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[[ "$runpath" == '$ORIGIN/'* ]] || fail "RUNPATH is '$runpath', not relative to \$ORIGIN"
[[ "$(cd "$prefix/bin/${runpath#\$ORIGIN/}" 2>/dev/null && pwd)" == "$(cd "$prefix/$engine_dir" && pwd)" ]] ||
    fail "RUNPATH '$runpath' does not lead to $engine_dir"

# The book tool beside the program, finding the same library the same way.
book_tool="$prefix/bin/quillpar-book"
[[ -x "$book_tool" ]] || fail "no book tool at bin/quillpar-book"
[[ "$(readelf -d "$book_tool" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')" == "$runpath" ]] ||
    fail "the book tool's RUNPATH is not the program's"

desktop-file-validate "$desktop" >"$stage/validate.log" 2>&1 ||
    fail "the desktop entry is not valid: $(cat "$stage/validate.log")"
grep -q '^Categories=Office;Sports;$' "$desktop" || fail "the desktop entry's categories"
icon=$(sed -n 's/^Icon=//p' "$desktop")
exec_name=$(sed -n 's/^Exec=//p' "$desktop")
[[ -x "$prefix/bin/$exec_name" ]] || fail "the desktop entry runs '$exec_name', not the program"
for side in 16 22 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${side}x${side}/apps/$icon.png"
    [[ -s "$png" ]] || fail "no ${side}x${side} icon '$icon'"
    # The PNG header's width and height (big-endian, bytes 16 to 23).
    size=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [[ "$size" == "${side}x${side}" ]] || fail "the ${side}x${side} icon is $size"
done

# The help pages beside bin/, where the program looks for them: the contents and the pages of the
# two help contexts.
for page in index 101 102; do
    [[ -s "$prefix/$data_dir/help/quillpar/$page.html" ]] || fail "no help page $page.html in $data_dir"
done

# The staged program on its own: no build directory on any search path, and the library it maps
# must be the staged one.
unset LD_LIBRARY_PATH
mkdir -p "$stage/config" "$stage/book"
(cd "$stage" && XDG_CONFIG_HOME="$stage/config" XDG_CONFIG_DIRS="$stage/xdg" "$book_tool" alias STAGED paradox "$stage/book" \
    >"$stage/book-tool.log" 2>&1) || fail "the installed book tool: $(cat "$stage/book-tool.log")"
QUILLPAR_EXPECT_ENGINE="$library" bash "$whole_program" "$program"
status=$?
((status == harness_status)) && harness_fail "the run of the installed program"
((status == 0)) || fail "the installed program"
echo "PASS"
