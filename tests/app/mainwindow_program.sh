#!/usr/bin/env bash
# The whole program through its main window, as a user with a screen reader would drive it: the
# real binary under an X server of its own with a window manager and a private session bus with
# the accessibility bus on it. First start: the "BDE Error" box, the about box closed, a course
# typed on the Courses page and posted with the navigator, the Golfers page back, a golfer typed
# and posted, the golfer id read back through AT-SPI; the program closed and started again, the
# golfer still there.
# Usage: mainwindow_program.sh <path to quillpar>
# QUILLPAR_SCREENSHOT_DIR, when set, receives a picture of each page (needs xwd and convert).
set -uo pipefail

program=${1:?usage: mainwindow_program.sh <quillpar>}
here=$(cd "$(dirname "$0")" && pwd)

# Everything runs on a session bus of its own, which ends with the script.
if [[ -z "${QUILLPAR_PRIVATE_BUS:-}" ]]; then
    command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is not installed" >&2; exit 1; }
    QUILLPAR_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

step_timeout=60
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in Xvfb openbox xdotool wmctrl; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || fail "python3-pyatspi is not installed"
[[ -x "$program" ]] || fail "no program at $program"

root=$(mktemp -d "${TMPDIR:-/tmp}/quillpar-main.XXXXXX") || fail "no temporary directory"
xvfb_pid=
wm_pid=
app_pid=
cleanup() {
    for pid in "$app_pid" "$wm_pid" "$xvfb_pid"; do
        if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    rm -rf "$root"
}
trap cleanup EXIT

work="$root/work"
mkdir -p "$work" "$root/config" "$root/xdg" "$root/home" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config"
export XDG_CONFIG_DIRS="$root/xdg"
export XDG_RUNTIME_DIR="$root/runtime"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
if [[ -n "${ASAN_OPTIONS:-}" ]]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$root/display" >"$root/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 $((step_timeout * 10))); do
    [[ -s "$root/display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$root/xvfb.log")"
    sleep 0.1
done
[[ -s "$root/display" ]] || fail "Xvfb did not report its display"
export DISPLAY=":$(tr -d '[:space:]' <"$root/display")"

openbox --sm-disable >"$root/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 $((step_timeout * 10))); do
    wmctrl -m >/dev/null 2>&1 && break
    kill -0 "$wm_pid" 2>/dev/null || fail "openbox ended: $(cat "$root/openbox.log")"
    sleep 0.1
done
wmctrl -m >/dev/null 2>&1 || fail "openbox did not start"

start_program() {
    (cd "$work" && exec "$program") >>"$root/program.log" 2>&1 &
    app_pid=$!
}

wait_window() {
    local deadline=$((SECONDS + step_timeout)) found
    while ((SECONDS < deadline)); do
        found=$(timeout 5 xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
        if [[ -n "$found" ]]; then
            echo "$found"
            return 0
        fi
        sleep 0.2
    done
    return 1
}

activate() {
    for _ in $(seq 1 50); do
        xdotool windowactivate --sync "$1" >/dev/null 2>&1
        [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]] && return 0
        sleep 0.1
    done
    return 1
}

a11y() {
    /usr/bin/python3 "$here/atspi.py" quillpar "$@"
}

# Types into the showing control named $1 after giving it the focus.
type_into() {
    a11y focus "$1" || fail "could not focus \"$1\""
    sleep 0.2
    xdotool type --delay 30 "$2"
}

shot() {
    [[ -n "${QUILLPAR_SCREENSHOT_DIR:-}" ]] || return 0
    mkdir -p "$QUILLPAR_SCREENSHOT_DIR"
    xwd -silent -id "$1" | /usr/bin/convert xwd:- "$QUILLPAR_SCREENSHOT_DIR/$2.png" 2>/dev/null
}

wait_ended() {
    local status=
    for _ in $(seq 1 $((step_timeout * 10))); do
        if ! kill -0 "$app_pid" 2>/dev/null; then
            wait "$app_pid"
            status=$?
            app_pid=
            break
        fi
        sleep 0.1
    done
    [[ -n "$status" ]] || fail "the program did not end after its main window was closed"
    [[ "$status" -eq 0 ]] || fail "exit status $status, expected 0; output: $(cat "$root/program.log")"
}

# --- First start ---
start_program
box=$(wait_window "BDE Error") || fail "no \"BDE Error\" box; output: $(cat "$root/program.log")"
activate "$box" || fail "the \"BDE Error\" box did not take the focus"
xdotool key Return

main=$(wait_window "Quillpar") || fail "the main window did not appear; output: $(cat "$root/program.log")"
about=$(wait_window "About") || fail "the about box did not appear"
wmctrl -F -c "About" || fail "could not close the about box"
activate "$main" || fail "the main window did not take the focus"

# A course on the Courses page, posted with the navigator.
xdotool key alt+c
a11y press "Insert record" || fail "no Insert button on the Courses page"
type_into "Course ID" "1"
type_into "Course Name" "Old Course"
type_into "Course Rating" "72.1"
type_into "Course Slope" "113"
a11y press "Post edit" || fail "no Post button on the Courses page"
sleep 0.5
[[ -f "$work/COURSE.DB" ]] || fail "no COURSE.DB"
shot "$main" courses

# Back to the Golfers page, a golfer typed and posted.
activate "$main"
xdotool key alt+g
a11y press "Insert record" || fail "no Insert button on the Golfers page"
type_into "Golfer ID" "7"
type_into "Golfer Name" "Ann Smith"
a11y press "Post edit" || fail "no Post button on the Golfers page"
sleep 0.5
id=$(a11y text "Golfer ID") || fail "Golfer ID could not be read through AT-SPI"
[[ "$id" == "7" ]] || fail "Golfer ID reads \"$id\", expected 7"
handicap=$(a11y text "Handicap") || fail "the handicap box could not be read through AT-SPI"
echo "handicap box: \"$handicap\""
shot "$main" golfers

wmctrl -F -c "Quillpar" || fail "could not close the main window"
wait_ended

# --- Second start: no box, the golfer is still there ---
start_program
main=$(wait_window "Quillpar") || fail "the main window did not appear on the second start"
wmctrl -F -c "About" >/dev/null 2>&1
id=$(a11y text "Golfer ID") || fail "Golfer ID could not be read on the second start"
name=$(a11y text "Golfer Name") || fail "Golfer Name could not be read on the second start"
[[ "$id" == "7" && "$name" == "Ann Smith" ]] || fail "after a restart the golfer reads \"$id\" \"$name\""
wmctrl -F -c "Quillpar" || fail "could not close the main window"
wait_ended
echo "PASS"
