#!/usr/bin/env bash
# The whole program, first start: the real binary under an X server of its own with a window
# manager, in an empty directory with an engine configuration of its own. It must show the
# "BDE Error" box for the unknown alias, then the main window, create the alias and the three
# table files, and end with status 0 when the main window is closed by its close box.
# Usage: whole_program.sh <path to quillpar>
set -uo pipefail

program=${1:?usage: whole_program.sh <quillpar>}
step_timeout=60

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in Xvfb openbox xdotool wmctrl; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[[ -x "$program" ]] || fail "no program at $program"

root=$(mktemp -d "${TMPDIR:-/tmp}/quillpar-whole.XXXXXX") || fail "no temporary directory"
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
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# Xvfb picks a free display itself and writes its number to fd 3: no race with other servers.
# -noreset: the server must not restart when the probe below disconnects as its last client.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$root/display" >"$root/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 $((step_timeout * 10))); do
    [[ -s "$root/display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$root/xvfb.log")"
    sleep 0.1
done
[[ -s "$root/display" ]] || fail "Xvfb did not report its display"
export DISPLAY=":$(tr -d '[:space:]' <"$root/display")"
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not answer on $DISPLAY"

openbox --sm-disable >"$root/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 $((step_timeout * 10))); do
    wmctrl -m >/dev/null 2>&1 && break
    kill -0 "$wm_pid" 2>/dev/null || fail "openbox ended: $(cat "$root/openbox.log")"
    sleep 0.1
done
wmctrl -m >/dev/null 2>&1 || fail "openbox did not start: $(cat "$root/openbox.log")"

# In a sanitizer build: the X keyboard library hands strndup buffers without a terminating zero,
# which is correct but trips ASan's strict string checks, so those are off for the program.
if [[ -n "${ASAN_OPTIONS:-}" ]]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
(cd "$work" && exec "$program") >"$root/program.log" 2>&1 &
app_pid=$!

# Waits for a visible window whose whole title is $1; prints its id. xdotool ends with an X
# error when a window vanishes while it looks at it (the box closing), so it is asked again.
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

box=$(wait_window "BDE Error")
[[ -n "$box" ]] || fail "no \"BDE Error\" box appeared; program output: $(cat "$root/program.log")"
# Focus the box through the window manager, then type Enter as a real key press (XTEST).
for _ in $(seq 1 50); do
    xdotool windowactivate --sync "$box" >/dev/null 2>&1
    [[ "$(xdotool getactivewindow 2>/dev/null)" == "$box" ]] && break
    sleep 0.1
done
[[ "$(xdotool getactivewindow 2>/dev/null)" == "$box" ]] || fail "the \"BDE Error\" box did not take the focus"
xdotool key Return

main=$(wait_window "Quillpar")
[[ -n "$main" ]] || fail "the main window did not appear after the box; windows: $(wmctrl -l); program running: $(kill -0 "$app_pid" 2>/dev/null && echo yes || echo no); named windows: $(xwininfo -root -tree 2>/dev/null | grep -E '"(BDE Error|Quillpar|About)"'); output: $(cat "$root/program.log")"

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

# The about box came up with the main window, centred on the screen; Alt+F4 hides it, and the
# program and its main window go on.
about=$(wait_window "About")
[[ -n "$about" ]] || fail "the about box is not shown at start-up"
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
eval "$(xdotool getwindowgeometry --shell "$about")"
centre_x=$((X + WIDTH / 2))
centre_y=$((Y + HEIGHT / 2))
((centre_x > screen_w / 2 - 20 && centre_x < screen_w / 2 + 20 &&
  centre_y > screen_h / 2 - 30 && centre_y < screen_h / 2 + 30)) ||
    fail "the about box is not centred: ${WIDTH}x${HEIGHT} at $X,$Y on ${screen_w}x${screen_h}"
if [[ -n "${QUILLPAR_SCREENSHOT:-}" ]] && command -v xwd >/dev/null; then
    xwd -root -silent >"$QUILLPAR_SCREENSHOT"
fi
for _ in $(seq 1 50); do
    xdotool windowactivate --sync "$about" >/dev/null 2>&1
    [[ "$(xdotool getactivewindow 2>/dev/null)" == "$about" ]] && break
    sleep 0.1
done
xdotool key alt+F4
for _ in $(seq 1 $((step_timeout * 10))); do
    [[ -z "$(timeout 5 xdotool search --onlyvisible --name '^About$' 2>/dev/null)" ]] && break
    sleep 0.1
done
[[ -z "$(timeout 5 xdotool search --onlyvisible --name '^About$' 2>/dev/null)" ]] ||
    fail "Alt+F4 did not hide the about box"
sleep 0.5
kill -0 "$app_pid" 2>/dev/null || fail "closing the about box ended the program"
[[ -n "$(wait_window "Quillpar")" ]] || fail "the main window went with the about box"

# Close the main window as its close box would: -F matches the exact title only, so the about
# box ("About") is never the target.
wmctrl -F -c "Quillpar" || fail "wmctrl could not close the main window"

status=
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
echo "PASS"
