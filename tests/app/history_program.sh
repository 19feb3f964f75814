#!/usr/bin/env bash
# The handicap history window of the whole program, read through the accessibility bus: a score
# book with known rounds written straight into the table files, the program started on it, the
# results grid's menu opened with the right button and its last item chosen, and the history
# window's table read back row by row. The expected figures are worked out by hand below.
# Usage: history_program.sh <path to quillpar>
set -uo pipefail

program=${1:?usage: history_program.sh <quillpar>}
source "$(dirname "$0")/xsession.sh"
session_start history "$0" "$@"
require sqlite3

# The first start makes the alias and the three table files; the rounds go in afterwards.
first_start
close_program

# Course 1: rating 72.0, slope 113; course 2: rating 70.5, slope 130.
seed COURSE.DB "INSERT INTO COURSE (id, name, rating, slope) VALUES
    (1, 'Old Course', 72.0, 113), (2, 'Links', 70.5, 130);"
seed GOLFER.DB "INSERT INTO GOLFER (id, name) VALUES (1, 'Ann');"
seed RESULTS.DB "INSERT INTO RESULTS (golfer, resultdate, course, score) VALUES
    (1, '2024-03-01', 1, 85), (1, '2024-03-08', 1, 90), (1, '2024-03-15', 1, 80),
    (1, '2024-03-22', 2, 82), (1, '2024-03-29', 2, 95), (1, '2024-04-05', 2, 79);"

# Each row: the date (month/day/year in this locale), the course, the score, the slope-adjusted
# differential to one decimal, the Handicap command's figure with that round selected (plain
# differentials 13, 18, 8, 11.5, 24.5, 8.5: nothing counts below four rounds; then the lowest,
# 8; at six rounds the two lowest, (8 + 8.5) / 2 = 8.25, cut down to 8.2), and whether the round
# counts as of the newest (the two lowest plain differentials, 8 and 8.5).
expected="Date | Course | Score | Differential | Handicap | Counted
03/01/24 | Old Course | 85 | 13.0 | 0 | No
03/08/24 | Old Course | 90 | 18.0 | 0 | No
03/15/24 | Old Course | 80 | 8.0 | 0 | Yes
03/22/24 | Links | 82 | 10.0 | 8 | No
03/29/24 | Links | 95 | 21.3 | 8 | No
04/05/24 | Links | 79 | 7.4 | 8.2 | Yes"

next_start
expect_text "Golfer Name" "Ann"
# The right button on the grid opens its menu; the history is its last item, run by its access
# key Y. (The menu takes the keyboard once it shows; it is not on the accessibility bus to wait
# for, so the key waits a moment.)
click_on "Rounds" 3
sleep 1
xdotool key y
wait_window "Handicap History - Ann \\(1\\)" >/dev/null || fail "no history window"
seen=$(a11y rows "Handicap history") || a11y_failed $? "no table named \"Handicap history\""
[[ "$seen" == "$expected" ]] || fail "the history table reads:
$seen
expected:
$expected"
# Closing the main window closes the history with it, and the program ends.
close_program
echo "PASS"
