# shellcheck shell=bash
# Shared parts of the whole-program scripts that drive the program under an X server of their own,
# through keys, the pointer and the accessibility bus. Sourced, not run. The sourcing script sets
# `program` and calls `session_start <name> "$0" "$@"` (below); it then drives the program with the
# helpers here. Every wait is for a condition, bounded by $step_timeout seconds. How a step fails
# (the program's fault or the machinery's) is in harness.sh.

step_timeout=${step_timeout:-60}
session_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/app/harness.sh
source "$session_here/harness.sh"

# What a failure adds when the program is up: whether it still runs, and the texts of any box it
# shows (a box left up covers the window and is the usual reason the next step fails).
fail_context() {
    [[ -n "${app_pid:-}" ]] || return 0
    if ! kill -0 "$app_pid" 2>/dev/null; then
        wait "$app_pid" 2>/dev/null
        echo "the program is no longer running (exit status $?)"
        return 0
    fi
    local boxes
    boxes=$(timeout 20 /usr/bin/python3 "$session_here/atspi.py" quillpar boxes 2>/dev/null)
    [[ -n "$boxes" ]] && echo "boxes the program shows: $boxes"
    return 0
}

session_cleanup() {
    local status=$?
    if [[ ( "$status" -ne 0 || -n "${QUILLPAR_SHOW_LOG:-}" ) && -s "$root/program.log" ]]; then
        echo "--- the program's output (last 40 lines) ---" >&2
        tail -n 40 "$root/program.log" >&2
    fi
    for pid in "$app_pid" "${more_pids[@]}" "$wm_pid" "$xvfb_pid"; do
        if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    rm -rf "$root"
}

# session_start <name> "$0" "$@": an empty temporary root with its own home, configuration,
# cache and runtime directories, then the calling script run again on a session bus of its own;
# in that second run, an X server and a window manager. Sets root, work and DISPLAY.
# The directories are set before the session bus starts, because the services it starts (the
# accessibility bus among them) take their environment from it: the accessibility bus puts its
# socket in the runtime directory, which must be this run's own and never the user's, or two runs
# at the same time would share one socket path.
session_start() {
    local name=$1
    shift
    if [[ -z "${QUILLPAR_SESSION_ROOT:-}" ]]; then
        require dbus-run-session
        root=$(mktemp -d "${TMPDIR:-/tmp}/quillpar-$name.XXXXXX") || fail "no temporary directory"
        mkdir -p "$root/work" "$root/config" "$root/xdg" "$root/home" "$root/cache" "$root/data" \
            "$root/runtime"
        chmod 700 "$root/runtime"
        export HOME="$root/home"
        export XDG_CONFIG_HOME="$root/config"
        export XDG_CONFIG_DIRS="$root/xdg"
        export XDG_CACHE_HOME="$root/cache"
        export XDG_DATA_HOME="$root/data"
        export XDG_RUNTIME_DIR="$root/runtime"
        export QUILLPAR_SESSION_ROOT="$root"
        dbus-run-session -- bash "$@"
        local status=$?
        rm -rf "$root"
        # dbus-run-session's own failure (no session bus) is the machinery's.
        [[ "$status" -eq 127 ]] && harness_fail "dbus-run-session could not start a session bus"
        exit "$status"
    fi

    root=$QUILLPAR_SESSION_ROOT
    work="$root/work"
    xvfb_pid=
    wm_pid=
    app_pid=
    # Programs a script starts besides $app_pid, ended with it.
    more_pids=()
    trap session_cleanup EXIT
    require Xvfb openbox xdotool wmctrl timeout python3:pyatspi /usr/libexec/at-spi-bus-launcher
    [[ -x "$program" ]] || fail "no program at $program"
    [[ "$program" == /* ]] || program="$PWD/$program" # it starts in the working directory

    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    export NO_AT_BRIDGE=0
    # Dates are typed month/day/year and figures read with a decimal point.
    export LC_ALL=C.UTF-8
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
    # The X keyboard library hands strndup buffers without a terminating zero, which is correct
    # but trips the sanitizer's strict string checks.
    # Leaks are told apart by where they were allocated, and Qt's libraries keep no frame
    # pointers: unwind fully, so that a leak inside Qt's own D-Bus thread shows its library and
    # meets its suppression.
    if [[ -n "${ASAN_OPTIONS:-}" ]]; then
        export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0:fast_unwind_on_malloc=0"
    fi

    # Xvfb picks a free display itself and writes its number to fd 3: no race with other servers.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$root/display" \
        >"$root/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 $((step_timeout * 10))); do
        [[ -s "$root/display" ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || harness_fail "Xvfb did not start: $(cat "$root/xvfb.log")"
        sleep 0.1
    done
    [[ -s "$root/display" ]] || harness_fail "Xvfb did not report its display"
    export DISPLAY=":$(tr -d '[:space:]' <"$root/display")"
    timeout 10 xdotool getdisplaygeometry >/dev/null 2>&1 || harness_fail "Xvfb did not answer on $DISPLAY"

    openbox --sm-disable >"$root/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 1 $((step_timeout * 10))); do
        wmctrl -m >/dev/null 2>&1 && break
        kill -0 "$wm_pid" 2>/dev/null || harness_fail "openbox ended: $(cat "$root/openbox.log")"
        sleep 0.1
    done
    wmctrl -m >/dev/null 2>&1 || harness_fail "openbox did not start"
}

program_log() {
    cat "$root/program.log" 2>/dev/null
}

start_program() {
    (cd "$work" && exec "$program") >>"$root/program.log" 2>&1 &
    app_pid=$!
}

# Waits for a visible window whose whole title is $1; prints its id. xdotool ends with an X
# error when a window vanishes while it looks at it, so it is asked again.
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

# Waits until no visible window has the whole title $1.
wait_window_gone() {
    local deadline=$((SECONDS + step_timeout))
    while ((SECONDS < deadline)); do
        [[ -z "$(timeout 5 xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]] && return 0
        sleep 0.1
    done
    return 1
}

# Gives the window $1 the keyboard focus through the window manager, or fails with what stands in
# the way (a box the program shows over it is named by fail_context).
activate() {
    local deadline=$((SECONDS + 15))
    while ((SECONDS < deadline)); do
        # --sync waits for the window to become active, with no end of its own.
        timeout 3 xdotool windowactivate --sync "$1" >/dev/null 2>&1
        [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]] && return 0
        sleep 0.2
    done
    fail "the window \"$(xdotool getwindowname "$1" 2>/dev/null)\" did not take the focus"
}

# The program the AT-SPI reader looks at: its name on the bus, or name:pid when more than one runs.
a11y_app=quillpar

# Runs the AT-SPI reader (atspi.py) on the program. Its status: 0 done, 1 the program's fault (no
# such control, a wrong text), 75 the accessibility bus did not answer. When the client library
# cannot register with the bus at all it ends the reader with a signal before the reader has done
# anything; that start alone is made again.
a11y() {
    local status
    for _ in 1 2 3 4 5; do
        # A reader waits at most its own timeout (20 seconds, or the one given) for a control;
        # the bound here is for a call into a program that no longer answers.
        timeout $((step_timeout + 30)) /usr/bin/python3 "$session_here/atspi.py" "$a11y_app" "$@"
        status=$?
        ((status == 124)) && return 1
        ((status < 128)) && return "$status"
        sleep 0.5
    done
    return "$harness_status"
}

# a11y_failed <status> <message>: ends the script for a reader that failed with <status>.
a11y_failed() {
    (($1 == harness_status)) && harness_fail "the accessibility bus did not answer: $2"
    fail "$2"
}

# Clicks the showing button named $1 through its default action, as a screen reader does. The
# reader returns once the click has happened: Qt answers the action at once but clicks the button
# from a timer a moment later, and keys typed before that would reach the window first.
press() {
    a11y press "$1" || a11y_failed $? "could not press \"$1\""
}

# Waits until the showing control named $1 has the state $2 (enabled, focused, ...) or, written
# !$2, lacks it.
expect_state() {
    a11y state "$1" "$2" "$step_timeout" || a11y_failed $? "\"$1\" never became $2"
}

# Types into the showing control named $1 after giving it the focus.
type_into() {
    a11y focus "$1" || a11y_failed $? "could not focus \"$1\""
    xdotool type --delay 30 "$2"
}

# Waits until the text of the control named $1 reads $2; fails with what it read otherwise.
expect_text() {
    local seen
    seen=$(a11y expect "$1" "$2" "$step_timeout") ||
        a11y_failed $? "\"$1\" reads \"$seen\", expected \"$2\"; output: $(program_log)"
}

# Clicks the middle of the showing control named $1 with the pointer (button $2, default 1;
# count $3, default 1).
click_on() {
    local x y place
    place=$(a11y where "$1") || a11y_failed $? "no showing control named \"$1\" to click"
    read -r x y <<<"$place"
    [[ -n "$x" && -n "$y" ]] || fail "no position for \"$1\""
    # No --sync: it waits for a pointer motion, and there is none when the pointer already
    # stands there. The X server takes the move and the clicks in the order they are sent.
    xdotool mousemove "$x" "$y" click --repeat "${3:-1}" --delay 120 "${2:-1}"
}

# Waits for the program to end by itself and checks its status (0 unless given).
wait_ended() {
    local want=${1:-0} status=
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
    [[ "$status" -eq "$want" ]] || fail "exit status $status, expected $want; output: $(program_log)"
}

# Closes the main window by its close box (-F: the exact title only) and waits for the end.
close_program() {
    wmctrl -F -c "Quillpar" || fail "could not close the main window"
    wait_ended
}

# seed <table file> <SQL>: runs SQL on a table file of the working directory through sqlite3, while
# the program is not running (the scripts that call it `require sqlite3`).
seed() {
    sqlite3 -bail "$work/$1" "$2" || fail "could not seed $1"
}

# First start in the empty working directory: the "BDE Error" box for the unknown alias is
# answered with Enter, the main window appears and the about box over it is closed. Leaves the
# main window's id in $main, active.
first_start() {
    local box
    start_program
    box=$(wait_window "BDE Error") || fail "no \"BDE Error\" box; output: $(program_log)"
    activate "$box"
    xdotool key Return
    main=$(wait_window "Quillpar") || fail "the main window did not appear; output: $(program_log)"
    wait_window "About" >/dev/null || fail "the about box did not appear"
    wmctrl -F -c "About" || fail "could not close the about box"
    wait_window_gone "About" || fail "the about box stayed"
    activate "$main"
}

# A later start: no box, the main window with the about box over it, which is closed.
next_start() {
    start_program
    main=$(wait_window "Quillpar") || fail "the main window did not appear; output: $(program_log)"
    wait_window "About" >/dev/null || fail "the about box did not appear"
    wmctrl -F -c "About" || fail "could not close the about box"
    wait_window_gone "About" || fail "the about box stayed"
    activate "$main"
}
