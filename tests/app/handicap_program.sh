#!/usr/bin/env bash
# The live handicap of the whole program, read through the accessibility bus: a score book with
# known rounds written straight into its tables, the program started on it, the handicap box of
# the first golfer read, the golfer bar's Next clicked with the pointer and the box read again for
# each following golfer. The expected figures are worked out by hand below.
#
# The book is table files in the working directory, or, given `server` with the file holding the
# test server's connection string and the path of psql, a schema of its own on that server, which
# the QUILLPAR alias names (an aliases file written here, as a club's administrator would): the
# same figures on either.
# Given also the path of the tests' delaying proxy (quillpar_delayproxy), the program reaches the
# server through it, over a link that adds 50 ms to every round trip (25 ms each way), and the
# round trips its start and each Next take on that link are printed.
# Usage: handicap_program.sh <path to quillpar> [server <conninfo file> <psql> [<delayproxy>]]
set -uo pipefail

program=${1:?usage: handicap_program.sh <quillpar> [server <conninfo file> <psql> [<delayproxy>]]}
book=${2:-files}
source "$(dirname "$0")/xsession.sh"
session_start "handicap-$book" "$0" "$@"

if [[ "$book" == server ]]; then
    conninfo=$(<"${3:?no connection string file}") || fail "no test server: $3 is missing"
    psql=${4:?no psql}
    require "$psql"
    schema="handicap_program_$$"
    "$psql" -X -q -v ON_ERROR_STOP=1 "$conninfo" -c "CREATE SCHEMA $schema" ||
        fail "could not make the schema $schema on the test server"
    mkdir -p "$XDG_CONFIG_HOME/quillpar-engine"
    # A server that cannot be reached: the engine's error box, and the start ends with status 1.
    printf 'QUILLPAR\tPOSTGRES\tCONNECT:host=%s dbname=nowhere\n' "$root/nosocket" \
        >"$XDG_CONFIG_HOME/quillpar-engine/aliases.conf"
    start_program
    box=$(wait_window "BDE Error") ||
        fail "no \"BDE Error\" box for a server that cannot be reached; output: $(program_log)"
    activate "$box"
    xdotool key Return
    wait_ended 1
    link=
    if [[ -n "${5:-}" ]]; then
        [[ -x "$5" ]] || fail "no delaying proxy at $5"
        [[ "$conninfo" =~ host=([^ ]+) ]] || fail "no host in the connection string: $conninfo"
        socket_dir=${BASH_REMATCH[1]} port=5432
        [[ "$conninfo" =~ port=([0-9]+) ]] && port=${BASH_REMATCH[1]}
        # The proxy ends when this script does (its standard input closes).
        coproc delay { exec "$5" "$socket_dir/.s.PGSQL.$port" 25; }
        read -r -t 10 -u "${delay[0]}" line || fail "the delaying proxy did not start"
        link=" host=127.0.0.1 port=${line#port }"
    fi
    printf 'QUILLPAR\tPOSTGRES\tCONNECT:%s options=%s%s\n' "$conninfo" "'-c search_path=$schema'" \
        "$link" >"$XDG_CONFIG_HOME/quillpar-engine/aliases.conf"
    # The alias is known: the first start makes the three tables on the server without a word.
    next_start
    close_program
    # The rounds go in through psql in place of sqlite3 (xsession.sh's seed).
    seed() {
        "$psql" -X -q -v ON_ERROR_STOP=1 "$conninfo options='-c search_path=$schema'" -c "$2" ||
            fail "could not seed $1"
    }
else
    require sqlite3
    # The first start makes the alias and the three table files; the rounds go in afterwards.
    first_start
    close_program
fi

# Course 1: rating 72.0, slope 113, so a differential is score - 72.
# Course 2: rating 70.5, slope 130, so a differential is (score - 70.5) * 113 / 130.
# Course 9 does not exist: its rounds are not in the differential query's answer at all.
seed COURSE.DB "INSERT INTO COURSE (id, name, rating, slope) VALUES
    (1, 'Old Course', 72.0, 113), (2, 'Links', 70.5, 130);"
seed GOLFER.DB "INSERT INTO GOLFER (id, name) VALUES (1, 'Ann'), (2, 'Bob'), (3, 'Cy');"

# Ann, six rounds (k = 6, the 2 lowest count):
#   course 1: 85 -> 13, 90 -> 18, 80 -> 8
#   course 2: 82 -> 11.5*113/130 = 9.99615..., 95 -> 24.5*113/130 = 21.29615...,
#             79 -> 8.5*113/130 = 7.38846...
#   lowest two: 7.38846 + 8 = 15.38846; / 2 = 7.69423; * 0.96 = 7.38646; floored to tenths: 7.3
ann=7.3
# Bob, five rounds, one of them on the missing course 9 (k = 4, the lowest one counts):
#   course 1: 100 -> 28, 77 -> 5
#   course 2: 75 -> 4.5*113/130 = 3.91153..., 88 -> 17.5*113/130 = 15.21153...
#   course 9: 60 -> not gathered (were it counted as 0 or as 60 - 0, the figure would be 0 or
#             another lowest)
#   lowest: 3.91153 * 0.96 = 3.75507; floored to tenths: 3.7
bob=3.7
# Cy, 22 rounds on course 1: the two oldest scored 70 and 71 (-2 and -1), the 20 newest 80 to 99
# (8 to 27). Only the 20 newest are gathered (k = 20, the 10 lowest count):
#   8 + 9 + ... + 17 = 125; / 10 = 12.5; * 0.96 * 10 = 120 exactly: 12, not 11.9
#   (with the two oldest it would be (-2 - 1 + 8 + ... + 15) / 10 * 0.96 = 8.544: 8.5)
cy=12
rounds="(1, '2024-03-01', 1, 85), (1, '2024-03-08', 1, 90), (1, '2024-03-15', 1, 80),
        (1, '2024-03-22', 2, 82), (1, '2024-03-29', 2, 95), (1, '2024-04-05', 2, 79),
        (2, '2024-05-01', 1, 100), (2, '2024-05-02', 1, 77), (2, '2024-05-03', 2, 75),
        (2, '2024-05-04', 2, 88), (2, '2024-05-05', 9, 60)"
rounds+=", (3, '2023-12-30', 1, 70), (3, '2023-12-31', 1, 71)"
for day in $(seq 1 20); do
    rounds+=", (3, '2024-01-$(printf %02d "$day")', 1, $((79 + day)))"
done
seed RESULTS.DB "INSERT INTO RESULTS (golfer, resultdate, course, score) VALUES $rounds;"

# The round trips the proxy has seen so far (0 without a proxy), and what a step took on the link.
link_trips() {
    local answer=
    if [[ -n "${link:-}" ]]; then
        echo trips >&"${delay[1]}"
        read -r -t 10 -u "${delay[0]}" answer || fail "the delaying proxy did not answer"
    fi
    answer=${answer#trips }
    echo "${answer%% *}"
}
report_link() {
    [[ -n "${link:-}" ]] && echo "over the 50 ms link: $1: $(($(link_trips) - $2)) round trips," \
        "$(((${EPOCHREALTIME/./} - $3) / 1000)) ms (with the accessibility bus's reads)"
}

# The program on the seeded book: the first golfer's figure, then Next for each of the others.
trips=$(link_trips) started=${EPOCHREALTIME/./}
next_start
expect_text "Golfer Name" "Ann"
expect_text "Handicap" "$ann"
report_link "start until the first golfer's handicap shows" "$trips" "$started"
trips=$(link_trips) started=${EPOCHREALTIME/./}
click_on "Next record"
expect_text "Golfer Name" "Bob"
expect_text "Handicap" "$bob"
report_link "golfer bar Next until the handicap shows" "$trips" "$started"
click_on "Next record"
expect_text "Golfer Name" "Cy"
expect_text "Handicap" "$cy"
close_program
if [[ "$book" == server ]]; then
    "$psql" -X -q "$conninfo" -c "DROP SCHEMA $schema CASCADE" >/dev/null 2>&1
fi
echo "PASS"
