#!/usr/bin/env bash
# The PostgreSQL server of the test run: one cluster in a temporary directory, shared by every test
# that needs a server, reachable only through a Unix socket in that directory (no TCP port).
#
#   pgserver.sh start BINDIR STATEDIR   initdb, start, wait until it accepts connections, create the
#                                       tests' roles and database, write the connection strings
#   pgserver.sh stop BINDIR STATEDIR    stop the server and remove its directory
#
# STATEDIR (in the build tree) receives:
#   pgserver.conninfo         the owner's connection string: owns the database, may create schemas
#   pgserver-reader.conninfo  a role that may log in and nothing else; tests grant it what it reads
#   pgserver.dir              the temporary directory, for the stop (and for a stale run's leftovers)
#
# As root the server runs as Debian's `postgres` user (the server refuses to run as root);
# otherwise as the current user. Every server command runs in a clean environment whose home and
# libpq password and service files are in the temporary directory, never the real ones.
# A server that does not come up is a failure of the run, with its log printed.
set -euo pipefail

readonly port=5432
readonly superuser=postgres
readonly owner=quillpar
readonly reader=quillpar_reader
readonly database=quillpar
readonly start_seconds=60
readonly stop_seconds=30

fail() {
    echo "pgserver: $*" >&2
    exit 1
}

# shellcheck source=asserver.sh
source "$(dirname "${BASH_SOURCE[0]}")/asserver.sh"

print_log() {
    if [[ -f "$dir/server.log" ]]; then
        echo "---- server log ($dir/server.log) ----" >&2
        cat "$dir/server.log" >&2
        echo "---- end of server log ----" >&2
    fi
}

# server_running: whether a server runs on the cluster in $dir (`pg_ctl status` is 3 when none
# does, 4 when there is no cluster).
server_running() {
    as_server "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1
}

# stop_recorded STATEDIR: stops the server recorded there, if any, and removes its directory.
stop_recorded() {
    local state=$1
    [[ -f "$state/pgserver.dir" ]] || return 0
    dir=$(<"$state/pgserver.dir")
    rm -f "$state/pgserver.conninfo" "$state/pgserver-reader.conninfo"
    # Only a directory this script made is removed.
    if [[ "$dir" != /tmp/quillpar-pgserver.* || ! -d "$dir" ]]; then
        rm -f "$state/pgserver.dir"
        return 0
    fi
    # A server left by an interrupted run is stopped as well.
    if server_running; then
        as_server "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t "$stop_seconds" stop >/dev/null 2>&1 || true
        if server_running; then
            echo "pgserver: the server did not stop within $stop_seconds s; stopping it at once" >&2
            print_log
            as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t "$stop_seconds" stop >/dev/null 2>&1 || true
            ! server_running || fail "the server in $dir does not stop; left in place"
        fi
    fi
    rm -rf "$dir"
    rm -f "$state/pgserver.dir"
}

command=${1:-}
case "$command" in
    start)
        [[ $# -eq 3 ]] || fail "usage: pgserver.sh start BINDIR STATEDIR"
        bindir=$2
        state=$3
        ;;
    stop)
        [[ $# -eq 3 ]] || fail "usage: pgserver.sh stop BINDIR STATEDIR"
        bindir=$2
        state=$3
        stop_recorded "$state"
        exit 0
        ;;
    *) fail "usage: pgserver.sh start|stop BINDIR STATEDIR" ;;
esac

for tool in initdb postgres pg_ctl; do
    [[ -x "$bindir/$tool" ]] || fail "$bindir/$tool is missing (Debian package postgresql-15; scripts/install-deps.sh)"
done
for tool in pg_isready psql; do
    [[ -x "$bindir/$tool" ]] || fail "$bindir/$tool is missing (Debian package postgresql-client-15; scripts/install-deps.sh)"
done
if [ "$(id -u)" -eq 0 ]; then
    id -u postgres >/dev/null 2>&1 || fail "no user 'postgres' to run the server as (Debian package postgresql-15)"
fi

# A run that was interrupted may have left its server behind.
mkdir -p "$state"
stop_recorded "$state"

started=$(date +%s%N)
dir=$(mktemp -d /tmp/quillpar-pgserver.XXXXXX)
echo "$dir" >"$state/pgserver.dir"
if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$dir"
fi
chmod 0700 "$dir"

# The cluster: trust on the socket only, which no one but the server's user (and root) can reach
# in this directory; no host lines, so nothing is accepted over a network.
as_server "$bindir/initdb" -D "$dir/data" -U "$superuser" -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=reject --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; fail "initdb failed in $dir"; }
cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$dir'
unix_socket_permissions = 0700
port = $port
# A test cluster thrown away after the run: durability across a power cut is not what it shows.
fsync = off
full_page_writes = off
EOF

if ! as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t "$start_seconds" start >/dev/null; then
    print_log
    fail "the server did not start (waited at most $start_seconds s)"
fi
if ! as_server "$bindir/pg_isready" -h "$dir" -p "$port" -U "$superuser" -d postgres -t 10 >/dev/null; then
    print_log
    fail "the server does not accept connections on $dir"
fi

if ! as_server "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U "$superuser" -d postgres \
    -c "CREATE ROLE $owner LOGIN" \
    -c "CREATE ROLE $reader LOGIN" \
    -c "CREATE DATABASE $database OWNER $owner" >"$dir/setup.log" 2>&1; then
    cat "$dir/setup.log" >&2
    print_log
    fail "creating the tests' roles and database failed"
fi

conninfo="host=$dir port=$port dbname=$database"
echo "$conninfo user=$owner" >"$state/pgserver.conninfo"
echo "$conninfo user=$reader" >"$state/pgserver-reader.conninfo"
echo "pgserver: up in $((($(date +%s%N) - started) / 1000000)) ms at $dir"
