#!/usr/bin/env bash
# A user's first session with the whole program, end to end, with keys and pointer clicks and
# every result read back through the accessibility bus: first start in an empty directory (the
# "BDE Error" box answered, the about box closed), two courses entered on the Courses page with
# the navigator, two golfers on the Golfers page, five rounds typed into the results grid with
# each course chosen in the course picker (Ctrl+Enter, then a double-click on the course), a move
# to the other golfer and back, and the handicap box compared with the figure worked out by hand.
# Then the program closed and started again: the courses, golfers, rounds and the figure are all
# there. A picture of the screen at the end is kept.
# Usage: firstsession_program.sh <path to quillpar> <screenshot file>
set -uo pipefail

program=${1:?usage: firstsession_program.sh <quillpar> <screenshot file>}
screenshot=${2:?usage: firstsession_program.sh <quillpar> <screenshot file>}
source "$(dirname "$0")/xsession.sh"
session_start first "$0" "$@"
require sqlite3 import

# Rounds of the golfer, as typed: date (month/day/year), course name, gross score.
# Old Course: rating 72.1, slope 113; New Course: rating 69.4, slope 125.
#   1/10/2024  Old Course  88 -> (88 - 72.1) * 113 / 113 = 15.9
#   2/10/2024  New Course  84 -> (84 - 69.4) * 113 / 125 = 13.1984
#   3/10/2024  Old Course  90 -> 17.9
#   4/10/2024  New Course  80 -> (80 - 69.4) * 113 / 125 = 9.5824
#   5/10/2024  Old Course  85 -> 12.9
# Five differentials: the lowest one counts. 9.5824 * 0.96 = 9.199104, floored to tenths: 9.1
dates=(1/10/2024 2/10/2024 3/10/2024 4/10/2024 5/10/2024)
courses=("Old Course" "New Course" "Old Course" "New Course" "Old Course")
scores=(88 84 90 80 85)
figure=9.1
# What the table file must hold afterwards: date|course id|score, in date order.
stored="2024-01-10|1|88
2024-02-10|2|84
2024-03-10|1|90
2024-04-10|2|80
2024-05-10|1|85"

# Chooses the course named $1 in the picker that Ctrl+Enter opens from the grid's course cell:
# a double-click on its row, which closes the picker with the course taken.
pick_course() {
    xdotool key ctrl+Return
    wait_window "Course Selection" >/dev/null || fail "Ctrl+Enter did not open the course picker"
    click_on "$1" 1 2
    wait_window_gone "Course Selection" || fail "a double-click on \"$1\" did not close the picker"
}

# --- First start ---
first_start

# Two courses, each inserted, typed and posted with the Courses page's navigator.
xdotool key alt+c
add_course() {
    click_on "Insert record"
    expect_state "Post edit" enabled
    type_into "Course ID" "$1"
    type_into "Course Name" "$2"
    type_into "Course Rating" "$3"
    type_into "Course Slope" "$4"
    click_on "Post edit"
    expect_text "Course ID" "$1"
}
add_course 1 "Old Course" 72.1 113
add_course 2 "New Course" 69.4 125

# Two golfers on the Golfers page, the second one first: the book keeps them in id order.
xdotool key alt+g
add_golfer() {
    click_on "Insert record"
    expect_state "Post edit" enabled
    type_into "Golfer ID" "$1"
    type_into "Golfer Name" "$2"
    click_on "Post edit"
    expect_text "Golfer Name" "$2"
}
add_golfer 2 "Bob Jones"
add_golfer 1 "Ann Smith"
expect_text "Handicap" "0"

# Five rounds for Ann in the grid: the date, Tab, the course from the picker, Tab, the score;
# Tab from the score posts the row and opens the next, Up after the last posts it.
a11y focus "Rounds" || a11y_failed $? "could not focus the results grid"
for i in "${!dates[@]}"; do
    xdotool type --delay 30 "${dates[$i]}"
    xdotool key Tab
    pick_course "${courses[$i]}"
    xdotool key Tab
    xdotool type --delay 30 "${scores[$i]}"
    if ((i + 1 < ${#dates[@]})); then
        xdotool key Tab
    else
        xdotool key Up
    fi
done
# New rounds do not change the handicap box by themselves; moving to another golfer and back
# computes it again.
expect_text "Handicap" "0"
click_on "Next record"
expect_text "Golfer Name" "Bob Jones"
expect_text "Handicap" "0"
click_on "Prior record"
expect_text "Golfer Name" "Ann Smith"
expect_text "Handicap" "$figure"
close_program

# --- The table files hold what was typed ---
rows=$(sqlite3 "$work/RESULTS.DB" "SELECT resultdate, course, score FROM RESULTS WHERE golfer = 1 ORDER BY resultdate")
[[ "$rows" == "$stored" ]] || fail "RESULTS holds
$rows
expected
$stored"
rows=$(sqlite3 "$work/COURSE.DB" "SELECT id, name, rating, slope FROM COURSE ORDER BY id")
[[ "$rows" == $'1|Old Course|72.1|113\n2|New Course|69.4|125' ]] || fail "COURSE holds
$rows"
rows=$(sqlite3 "$work/GOLFER.DB" "SELECT id, name FROM GOLFER ORDER BY id")
[[ "$rows" == $'1|Ann Smith\n2|Bob Jones' ]] || fail "GOLFER holds
$rows"

# --- Second start: everything is there ---
next_start
expect_text "Golfer ID" "1"
expect_text "Golfer Name" "Ann Smith"
expect_text "Handicap" "$figure"
click_on "Next record"
expect_text "Golfer Name" "Bob Jones"
click_on "Prior record"
expect_text "Handicap" "$figure"
xdotool key alt+c
expect_text "Course Name" "Old Course"
click_on "Last record"
expect_text "Course Name" "New Course"
expect_text "Course Rating" "69.4"
xdotool key alt+g
expect_text "Golfer Name" "Ann Smith"
mkdir -p "$(dirname "$screenshot")"
import -window root "$screenshot" || fail "no screenshot"
close_program
echo "PASS"
