#!/usr/bin/env bash
# The whole program through its main window, as a user with a screen reader would drive it: the
# real binary under an X server of its own with a window manager and a private session bus with
# the accessibility bus on it. First start: the "BDE Error" box, the about box closed, a course
# typed on the Courses page and posted with the navigator, the Golfers page back, a golfer typed
# and posted, the golfer id read back through AT-SPI; the program closed and started again, the
# golfer still there.
# Usage: mainwindow_program.sh <path to quillpar>
# QUILLPAR_SCREENSHOT_DIR, when set, receives a picture of each page.
set -uo pipefail

program=${1:?usage: mainwindow_program.sh <quillpar>}
source "$(dirname "$0")/xsession.sh"
session_start main "$0" "$@"
require sqlite3 import

shot() {
    [[ -n "${QUILLPAR_SCREENSHOT_DIR:-}" ]] || return 0
    mkdir -p "$QUILLPAR_SCREENSHOT_DIR"
    import -window "$1" "$QUILLPAR_SCREENSHOT_DIR/$2.png" || fail "no picture of $2"
}

# --- First start ---
first_start

# A course on the Courses page, posted with the navigator.
xdotool key alt+c
expect_state "Course ID" showing
press "Insert record"
expect_state "Post edit" enabled
type_into "Course ID" "1"
type_into "Course Name" "Old Course"
type_into "Course Rating" "72.1"
type_into "Course Slope" "113"
press "Post edit"
expect_state "Post edit" '!enabled'
# The course is in its table file as typed.
course=$(sqlite3 "$work/COURSE.DB" "SELECT id, name, rating, slope FROM COURSE") ||
    fail "COURSE.DB could not be read"
[[ "$course" == "1|Old Course|72.1|113" ]] || fail "COURSE holds \"$course\", expected \"1|Old Course|72.1|113\""
shot "$main" courses

# Back to the Golfers page, a golfer typed and posted.
activate "$main"
xdotool key alt+g
expect_state "Golfer ID" showing
press "Insert record"
expect_state "Post edit" enabled
type_into "Golfer ID" "7"
type_into "Golfer Name" "Ann Smith"
press "Post edit"
expect_state "Post edit" '!enabled'
expect_text "Golfer ID" "7"
handicap=$(a11y text "Handicap") || a11y_failed $? "the handicap box could not be read through AT-SPI"
echo "handicap box: \"$handicap\""
shot "$main" golfers

close_program

# --- Second start: no box, the golfer is still there ---
next_start
expect_text "Golfer ID" "7"
expect_text "Golfer Name" "Ann Smith"
close_program
echo "PASS"
