# Sourced by the test servers' scripts, after they set $dir to the server's directory.
# as_server <command>...: runs a command as the server's user in the server's clean environment
# (the server refuses to run as root; Debian's postgres user exists once the package is installed).
as_server() {
    local environment=(env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 HOME="$dir"
        PGPASSFILE="$dir/pgpass" PGSERVICEFILE="$dir/pg_service.conf" PGSYSCONFDIR="$dir")
    if [ "$(id -u)" -eq 0 ]; then
        (cd "$dir" && runuser -u postgres -- "${environment[@]}" "$@")
    else
        (cd "$dir" && "${environment[@]}" "$@")
    fi
}
