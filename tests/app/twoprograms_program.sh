#!/usr/bin/env bash
# Two programs on one score book kept on the run's PostgreSQL server, as on two machines of a
# club: the installed program started twice under one X server, each with a home, a configuration
# and a working directory of its own, both aliases naming the same schema. Driven with keys and
# read back through the accessibility bus, each program told apart by its process id:
#   1. a round typed into the first program's results grid and posted shows in the second's grid,
#      and the second's handicap box follows it, without Refresh;
#   2. a golfer whose name is being changed in the first (not posted) is refused for editing in
#      the second with the engine's lock message in the application's box;
#   3. once the first posts the name, the second shows it, again without Refresh, and may edit it.
# A program follows another's post by itself, within a second; the script gives each such change
# $live_timeout seconds to show before it fails (a wait for a condition, never a second try).
# On failure a picture of the screen is kept in a temporary directory, named in the output.
# Usage: twoprograms_program.sh <quillpar> <build dir> <conninfo file> <psql>
set -uo pipefail

program=${1:?usage: twoprograms_program.sh <quillpar> <build dir> <conninfo file> <psql>}
build=${2:?no build directory}
source "$(dirname "$0")/xsession.sh"
session_start twoprograms "$0" "$@"
require import cmake

conninfo=$(<"${3:?no connection string file}") || fail "no test server: $3 is missing"
psql=${4:?no psql}
require "$psql"
live_timeout=${live_timeout:-5}

# The installed program, staged under a prefix of this run's own, as a club's machines run it.
cmake --install "$build" --prefix "$root/prefix" >"$root/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$root/install.log")"
program="$root/prefix/bin/quillpar"
[[ -x "$program" ]] || fail "no installed program at $program"

schema="twoprograms_$$"
"$psql" -X -q -v ON_ERROR_STOP=1 "$conninfo" -c "CREATE SCHEMA $schema" ||
    fail "could not make the schema $schema on the test server"
book="$conninfo options='-c search_path=$schema'"
sql() {
    "$psql" -X -q -A -t -v ON_ERROR_STOP=1 "$book" -c "$1" || fail "psql could not run: $1"
}

declare -A pids=() mains=()

# What a failure adds: each program's state, the boxes they show, their output, and a picture.
fail_context() {
    local who pid shots
    for who in "${!pids[@]}"; do
        pid=${pids[$who]}
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" 2>/dev/null
            echo "program $who is no longer running (exit status $?)"
        fi
        echo "--- program $who's output (last 40 lines) ---"
        tail -n 40 "$root/$who.log" 2>/dev/null
    done
    local boxes
    boxes=$(timeout 20 /usr/bin/python3 "$session_here/atspi.py" quillpar boxes 2>/dev/null)
    [[ -n "$boxes" ]] && echo "boxes the programs show: $boxes"
    shots=$(mktemp -d "${TMPDIR:-/tmp}/quillpar-twoprograms-failed.XXXXXX") &&
        import -window root "$shots/screen.png" 2>/dev/null &&
        echo "a picture of the screen: $shots/screen.png"
    return 0
}

# Makes program $1 the one the helpers of xsession.sh act on.
use() {
    app_pid=${pids[$1]}
    a11y_app="quillpar:$app_pid"
    main=${mains[$1]:-}
}

# Waits for a visible window of process $1 whose whole title is $2; prints its id.
wait_own_window() {
    local deadline=$((SECONDS + step_timeout)) found
    while ((SECONDS < deadline)); do
        found=$(timeout 5 xdotool search --all --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null | head -n 1)
        if [[ -n "$found" ]]; then
            echo "$found"
            return 0
        fi
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.2
    done
    return 1
}

# start_instance <name> <left>: program <name> started on the shared alias with a home, a
# configuration and a working directory of its own; its about box is closed and its main window
# moved to <left>, beside the other program's.
start_instance() {
    local who=$1 dir="$root/$1" about
    mkdir -p "$dir/home" "$dir/config/quillpar-engine" "$dir/cache" "$dir/data" "$dir/work"
    printf 'QUILLPAR\tPOSTGRES\tCONNECT:%s\n' "$book" >"$dir/config/quillpar-engine/aliases.conf"
    (cd "$dir/work" && HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
        XDG_DATA_HOME="$dir/data" exec "$program") >>"$root/$who.log" 2>&1 &
    pids[$who]=$!
    more_pids+=("$!")
    use "$who"
    main=$(wait_own_window "$app_pid" Quillpar) ||
        fail "program $who showed no main window; output: $(cat "$root/$who.log")"
    mains[$who]=$main
    about=$(wait_own_window "$app_pid" About) || fail "program $who showed no about box"
    wmctrl -i -c "$about" || fail "could not close program $who's about box"
    local deadline=$((SECONDS + step_timeout))
    while [[ -n "$(timeout 5 xdotool search --all --onlyvisible --pid "$app_pid" --name '^About$' 2>/dev/null)" ]]; do
        ((SECONDS < deadline)) || fail "program $who's about box stayed"
        sleep 0.1
    done
    timeout 5 xdotool windowmove "$main" "$2" 40 || fail "could not move program $who's window"
}

# Closes program $1's main window by its close box and checks it ended with status 0.
stop_instance() {
    use "$1"
    wmctrl -i -c "$main" || fail "could not close program $1's main window"
    wait_ended
}

# reads <text> <command> <control>: whether the reader's <command> (rows, current, text) on the
# current program's control prints <text>; prints what it read when it does not.
reads() {
    local wanted=$1 seen status
    shift
    seen=$(a11y "$@" 2>&1)
    status=$?
    ((status == harness_status)) && return "$status"
    [[ "$status" -eq 0 && "$seen" == "$wanted" ]] && return 0
    echo "$seen"
    return 1
}

# Milliseconds on the wall clock.
now_ms() {
    local t=${EPOCHREALTIME//[!0-9]/}
    echo $((10#$t / 1000))
}

# expect_live <what> <command...>: waits up to $live_timeout seconds for the command, a reader of
# the current program, to succeed; fails naming <what> and showing the command's last output.
expect_live() {
    local what=$1 seen status start deadline
    start=$(now_ms)
    deadline=$((start + live_timeout * 1000))
    shift
    while :; do
        seen=$("$@" 2>&1)
        status=$?
        if ((status == 0)); then
            echo "$what: read after $(($(now_ms) - start)) ms"
            return 0
        fi
        ((status == harness_status)) && harness_fail "the accessibility bus did not answer: $seen"
        (($(now_ms) < deadline)) || fail "$what did not show within $live_timeout s; it shows:
$seen"
        sleep 0.2
    done
}

# wait_boxes <text>: waits until the boxes the current program shows read <text> (empty: none);
# fails with what they read otherwise.
wait_boxes() {
    local deadline=$((SECONDS + step_timeout)) seen
    while :; do
        seen=$(a11y boxes) || a11y_failed $? "could not read the program's boxes"
        [[ "$seen" == "$1" ]] && return 0
        ((SECONDS < deadline)) || fail "the program's boxes read \"$seen\", expected \"$1\""
        sleep 0.2
    done
}

# expect_reads <what> <text> <command> <control>: the reader's <command> on the current program's
# <control> prints <text>; fails naming <what> with what it printed otherwise.
expect_reads() {
    local what=$1 seen status
    shift
    seen=$(reads "$@")
    status=$?
    ((status == harness_status)) && harness_fail "the accessibility bus did not answer: $seen"
    ((status == 0)) || fail "$what reads:
$seen
expected:
$1"
}

# --- The book: the first start of a program makes the three tables; a course, two golfers and
# three of Ann's rounds go in through psql. Course 1: rating 72.0, slope 113, so a differential
# is the score less 72: 13, 18 and 8; with three rounds no handicap is figured yet.
start_instance first 20
stop_instance first
sql "INSERT INTO COURSE (id, name, rating, slope) VALUES (1, 'Old Course', 72.0, 113);
     INSERT INTO GOLFER (id, name) VALUES (1, 'Ann'), (2, 'Bob');
     INSERT INTO RESULTS (golfer, resultdate, course, score) VALUES
         (1, '2024-03-01', 1, 85), (1, '2024-03-08', 1, 90), (1, '2024-03-15', 1, 80);" >/dev/null

rounds="Date | Course | Score
03/01/24 | 1 | 85
03/08/24 | 1 | 90
03/15/24 | 1 | 80"
start_instance first 20
start_instance second 660
for who in first second; do
    use "$who"
    expect_text "Golfer Name" "Ann"
    expect_text "Handicap" "0"
    expect_reads "program $who's grid" "$rounds" rows Rounds
done

# The second program's grid on its last round, which it keeps current through the other's posts.
use second
activate "$main"
a11y focus Rounds || a11y_failed $? "could not focus the second program's results grid"
xdotool key ctrl+End
expect_reads "the current round after Ctrl+End" "03/15/24 | 1 | 80" current Rounds

# --- 1. A round typed into the first program's grid: Ctrl+End, Down opens a row after the last;
# date, course and score typed; Up posts it. The fourth differential, 79 - 72 = 7, is the lowest:
# 7 * 0.96 = 6.72, cut down to tenths 6.7 in the second program's handicap box. The first keeps
# 0: its own post does not compute the figure again (only a move to another golfer does).
use first
activate "$main"
a11y focus Rounds || a11y_failed $? "could not focus the first program's results grid"
xdotool key ctrl+End Down
xdotool type --delay 30 3/22/2024
xdotool key Tab
xdotool type --delay 30 1
xdotool key Tab
xdotool type --delay 30 79
xdotool key Up
deadline=$((SECONDS + step_timeout))
while [[ "$(sql "SELECT count(*) FROM RESULTS WHERE golfer = 1")" != 4 ]] && ((SECONDS < deadline)); do
    sleep 0.2
done
stored=$(sql "SELECT resultdate, course, score FROM RESULTS WHERE golfer = 1 ORDER BY resultdate DESC LIMIT 1")
[[ "$stored" == "2024-03-22|1|79" ]] || fail "the first program's round is not in the book: \"$stored\""
rounds+="
03/22/24 | 1 | 79"
use second
expect_live "the round posted by the first program" reads "$rounds" rows Rounds
expect_live "the second program's handicap after the new round" a11y expect Handicap 6.7 0
expect_reads "the second program's current round after the other's post" "03/15/24 | 1 | 80" \
    current Rounds
use first
expect_text "Handicap" "0"

# --- 2. The first program changes Ann's name without posting: typing into the box starts the
# edit, which takes the record's lock on the server.
activate "$main"
a11y focus "Golfer Name" || a11y_failed $? "could not focus the first program's name box"
xdotool key End
xdotool type --delay 30 " Smith"
expect_state "Post edit" enabled
expect_text "Golfer Name" "Ann Smith"
# The second program, typing into the same golfer's name, is refused: the application's box
# shows the engine's lock message; closed, the name and the browse state are as they were.
use second
activate "$main"
a11y focus "Golfer Name" || a11y_failed $? "could not focus the second program's name box"
xdotool type --delay 30 x
wait_boxes "Quillpar | Record locked by another user."
press OK
wait_boxes ""
expect_text "Golfer Name" "Ann"
expect_state "Post edit" '!enabled'
[[ "$(sql "SELECT name FROM GOLFER WHERE id = 1")" == Ann ]] || fail "the name was written before a post"

# --- 3. The first program posts; the second shows the new name, its rounds and figure kept.
use first
press "Post edit"
expect_state "Post edit" '!enabled'
[[ "$(sql "SELECT name FROM GOLFER WHERE id = 1")" == "Ann Smith" ]] ||
    fail "the first program's post of the name is not in the book"
use second
expect_live "the name posted by the first program" a11y expect "Golfer Name" "Ann Smith" 0
expect_reads "the second program's grid after the name's post" "$rounds" rows Rounds
expect_reads "the second program's current round after the name's post" "03/15/24 | 1 | 80" \
    current Rounds
expect_text "Handicap" "6.7"
# The post let go of the lock: the second program may edit the name now (and cancels).
activate "$main"
a11y focus "Golfer Name" || a11y_failed $? "could not focus the second program's name box"
xdotool key End
xdotool type --delay 30 " Jr"
expect_state "Post edit" enabled
press "Cancel edit"
expect_text "Golfer Name" "Ann Smith"
expect_state "Post edit" '!enabled'

stop_instance second
stop_instance first
"$psql" -X -q "$conninfo" -c "DROP SCHEMA $schema CASCADE" >/dev/null 2>&1
echo "PASS"
