# shellcheck shell=bash
# What every whole-program script shares: how it fails, and the commands it needs. Sourced, not run.
#
# Two kinds of failure end a script, told apart by the exit status:
#   fail          the program did something wrong (a wrong text, a missing control, a box that
#                 should not be there, a crash, a wrong exit status): status 1, never tried again;
#   harness_fail  the machinery under the program did not answer (the X server, the window
#                 manager, the session or accessibility bus): status 75, which run_harnessed.sh
#                 tries once more, printing the reason.

harness_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly harness_status=75

# Called by fail before it exits, for more about the program's state (set by the X session).
fail_context() { :; }

fail() {
    echo "FAIL: $*" >&2
    fail_context >&2
    exit 1
}

harness_fail() {
    echo "HARNESS: $*" >&2
    exit "$harness_status"
}

# require <command>...: each command must be listed in tests/commands.list (so that the set-up
# installs its package) and be on this machine.
require() {
    local list="$harness_here/../commands.list" entry package
    for wanted in "$@"; do
        package=
        while read -r entry package _; do
            [[ "$entry" == "$wanted" ]] && break
            package=
        done <"$list"
        [[ -n "$package" ]] || fail "the script needs '$wanted', which tests/commands.list does not name"
        case "$wanted" in
            python3:*) /usr/bin/python3 -c "import ${wanted#python3:}" >/dev/null 2>&1 ;;
            /*) [[ -e "$wanted" ]] ;;
            *) command -v "$wanted" >/dev/null 2>&1 ;;
        esac || fail "'$wanted' is not installed (Debian package $package; scripts/install-deps.sh)"
    done
}
