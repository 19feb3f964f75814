#!/usr/bin/env bash
# The whole program, first start: the real binary under an X server of its own with a window
# manager, in an empty directory with an engine configuration of its own. It must show the
# "BDE Error" box for the unknown alias, then the main window, create the alias and the three
# table files, and end with status 0 when the main window is closed by its close box.
# Usage: whole_program.sh <path to quillpar>
# QUILLPAR_EXPECT_ENGINE, when set, is the engine library the program must map;
# QUILLPAR_SCREENSHOT, when set, receives a picture of the screen with the about box.
set -uo pipefail

program=${1:?usage: whole_program.sh <quillpar>}
source "$(dirname "$0")/xsession.sh"
session_start whole "$0" "$@"

start_program
box=$(wait_window "BDE Error") || fail "no \"BDE Error\" box appeared; output: $(program_log)"
# Focus the box through the window manager, then type Enter as a real key press (XTEST).
activate "$box"
xdotool key Return

main=$(wait_window "Quillpar") ||
    fail "the main window did not appear after the box; windows: $(wmctrl -l); output: $(program_log)"

for file in GOLFER.DB COURSE.DB RESULTS.DB; do
    [[ -f "$work/$file" ]] || fail "$file was not created in the working directory"
done
aliases="$XDG_CONFIG_HOME/quillpar-engine/aliases.conf"
[[ -f "$aliases" ]] || fail "the alias file $aliases was not written"
grep -q "QUILLPAR" "$aliases" || fail "the alias file does not name QUILLPAR"
grep -qF "$work" "$aliases" || fail "the alias file does not name $work"

# The engine library the program mapped, when the caller names the one it must be.
if [[ -n "${QUILLPAR_EXPECT_ENGINE:-}" ]]; then
    grep -qF "$QUILLPAR_EXPECT_ENGINE" "/proc/$app_pid/maps" ||
        fail "the program did not load $QUILLPAR_EXPECT_ENGINE; it mapped: $(grep -F libquillengine "/proc/$app_pid/maps")"
fi
# A start on a book of table files loads no library that only printing, the handicap history or a
# server book needs: those come in modules loaded on first use. (Qt Svg is left out: Qt's own
# icon plugins may load it for the desktop's icon theme.)
on_demand=$(grep -oE 'lib(Qt6PrintSupport|Qt6Charts|pq)\.so[^ ]*|libquill(par_printer|par_history|engine_postgres)\.so' \
    "/proc/$app_pid/maps" | sort -u | tr '\n' ' ')
[[ -z "$on_demand" ]] || fail "the start loaded libraries needed only later: $on_demand"

# The about box came up with the main window, centred on the screen; Alt+F4 hides it, and the
# program and its main window go on.
about=$(wait_window "About") || fail "the about box is not shown at start-up"
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
eval "$(xdotool getwindowgeometry --shell "$about")"
centre_x=$((X + WIDTH / 2))
centre_y=$((Y + HEIGHT / 2))
((centre_x > screen_w / 2 - 20 && centre_x < screen_w / 2 + 20 &&
  centre_y > screen_h / 2 - 30 && centre_y < screen_h / 2 + 30)) ||
    fail "the about box is not centred: ${WIDTH}x${HEIGHT} at $X,$Y on ${screen_w}x${screen_h}"
if [[ -n "${QUILLPAR_SCREENSHOT:-}" ]]; then
    require import
    import -window root "$QUILLPAR_SCREENSHOT" || fail "no screenshot"
fi
activate "$about"
xdotool key alt+F4
wait_window_gone "About" || fail "Alt+F4 did not hide the about box"
sleep 0.5
kill -0 "$app_pid" 2>/dev/null || fail "closing the about box ended the program"
wait_window "Quillpar" >/dev/null || fail "the main window went with the about box"

# Close the main window as its close box would: -F matches the exact title only, so the about
# box ("About") is never the target.
close_program
echo "PASS"
