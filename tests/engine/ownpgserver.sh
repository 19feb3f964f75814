#!/usr/bin/env bash
# A PostgreSQL server of one test's own, which the test stops and starts again while the engine
# uses it (the run's shared server stays up for the other tests). It listens on a Unix socket in
# its directory only.
#
#   ownpgserver.sh start BINDIR DIR [OWNER]
#                                      makes the cluster on the first start, starts it, waits until
#                                      it accepts connections; DIR/conninfo names it. Given the
#                                      process id OWNER of the test, a watcher stops the server and
#                                      removes DIR once that process has gone without doing so
#                                      itself (a test killed by a timeout or a signal).
#   ownpgserver.sh stop BINDIR DIR     stops it at once, as a crash or a pulled cable would
#   ownpgserver.sh remove BINDIR DIR   stops it if it runs and removes DIR
#
# As root the server runs as Debian's `postgres` user, in a clean environment whose home and libpq
# files are in DIR.
set -euo pipefail

readonly port=5432
readonly superuser=postgres
readonly owner=quillpar
readonly database=quillpar

fail() {
    echo "ownpgserver: $*" >&2
    exit 1
}

[[ $# -eq 3 || ($# -eq 4 && $1 == start) ]] ||
    fail "usage: ownpgserver.sh start|stop|remove BINDIR DIR [OWNER]"
command=$1
bindir=$2
dir=$3
owner_pid=${4:-}
[[ "$dir" == /tmp/quillpar-ownpg.* ]] || fail "not a directory of this script's: $dir"

# shellcheck source=../server/asserver.sh
source "$(dirname "${BASH_SOURCE[0]}")/../server/asserver.sh"

running() {
    [[ -d "$dir/data" ]] && as_server "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1
}

case "$command" in
    start)
        mkdir -p "$dir"
        if [ "$(id -u)" -eq 0 ]; then
            chown postgres: "$dir"
        fi
        chmod 0700 "$dir"
        first=no
        if [[ ! -d "$dir/data" ]]; then
            first=yes
            as_server "$bindir/initdb" -D "$dir/data" -U "$superuser" -E UTF8 --locale=C.UTF-8 \
                --auth-local=trust --auth-host=reject --no-sync >"$dir/initdb.log" 2>&1 ||
                { cat "$dir/initdb.log" >&2; fail "initdb failed in $dir"; }
            cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
unix_socket_permissions = 0700
port = $port
fsync = off
full_page_writes = off
CONF
        fi
        as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ||
            { cat "$dir/server.log" >&2; fail "the server did not start"; }
        if [[ $first == yes ]]; then
            as_server "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U "$superuser" \
                -d postgres -c "CREATE ROLE $owner LOGIN" \
                -c "CREATE DATABASE $database OWNER $owner" >"$dir/setup.log" 2>&1 ||
                { cat "$dir/setup.log" >&2; fail "creating the role and database failed"; }
            echo "host=$dir port=$port dbname=$database user=$owner" >"$dir/conninfo"
        fi
        # One watcher for the life of DIR, started with the first start. It is a session of its
        # own with every descriptor closed, so that neither the test's std::system() nor ctest's
        # pipes wait for it; it ends by itself once DIR is gone.
        if [[ -n $owner_pid && ! -e "$dir/watcher" ]]; then
            touch "$dir/watcher"
            # shellcheck disable=SC2016 # the inner script expands its own arguments
            setsid bash -c '
                while kill -0 "$4" 2>/dev/null; do
                    [[ -d "$3" ]] || exit 0
                    sleep 1
                done
                [[ -d "$3" ]] && exec bash "$1" remove "$2" "$3"' \
                watcher "${BASH_SOURCE[0]}" "$bindir" "$dir" "$owner_pid" \
                </dev/null >/dev/null 2>&1 &
        fi
        ;;
    stop)
        as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null
        ;;
    remove)
        if running; then
            as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null || true
        fi
        rm -rf "$dir"
        ;;
    *) fail "usage: ownpgserver.sh start|stop|remove BINDIR DIR [OWNER]" ;;
esac
