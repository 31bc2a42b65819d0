# A throwaway T-SQL server for scripts/test-tsql and scripts/bench-tsql, which
# source this file: Babelfish for PostgreSQL, which speaks SQL Server's
# protocol (TDS) and dialect, in a temporary folder of its own on free ports of
# 127.0.0.1, with the catalog ZevuvezAdeVI and its three tables
# (tests/tsql/schema.sql, user01 and userid int), stopped and removed on every
# way out.
#
# The server comes from the bundle beside the checkout,
# ../shared/tsql-server/tsql-server, or from ${SCAFFOLDING_TSQL_SERVER}; it runs
# on Debian 12 only. The sourcing script sets $me (its name, which starts its
# messages), $root (the checkout) and $started (its $SECONDS at the start).

# Sets $server to the bundle's tsql-server script; exits with the reason when
# there is none or this is not Debian 12.
tsql_server_find() {
    server=${SCAFFOLDING_TSQL_SERVER:-$root/../shared/tsql-server/tsql-server}
    if [ ! -f "$server" ] || [ ! -x "$server" ]; then
        echo "$me: the T-SQL server bundle is missing: no program $server." >&2
        echo "$me: put the tsql-server bundle (Babelfish for PostgreSQL) at" \
            "$(dirname "$root")/shared/tsql-server/, or point SCAFFOLDING_TSQL_SERVER at its tsql-server script" >&2
        exit 1
    fi
    server=$(cd "$(dirname "$server")" && pwd)/$(basename "$server")
    local release
    release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-unknown}")
    if [ "$release" != bookworm ]; then
        echo "$me: the T-SQL server of $server runs on Debian 12 (bookworm) only; this is '$release'" >&2
        exit 1
    fi
}

tsql_server_remove() {
    "$server" remove "$tmp" >/dev/null 2>&1 || echo "$me: could not remove the server in $tmp" >&2
}

# A port of 127.0.0.1 that nothing listens on, other than $1.
tsql_server_free_port() {
    local p
    for _ in $(seq 1 200); do
        p=$((20000 + RANDOM % 40000))
        if [ "$p" != "${1:-}" ] && ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            echo "$p"
            return 0
        fi
    done
    return 1
}

# Starts the server, to be removed on every way out, with the catalog and its
# tables, and exports what the programs see of it:
#   SCAFFOLDING_TSQL_PORT       its TDS port on 127.0.0.1
#   SCAFFOLDING_TSQL_USER       a sysadmin login (tsqladmin)
#   SCAFFOLDING_TSQL_PASSWORD   its password
tsql_server_start() {
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/scaffolding-tsql.XXXXXX")
    trap tsql_server_remove EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    local user=tsqladmin password=Tsql-Passw0rd port pg_port try setup
    # Another program may take a port between the choice and the start: a few tries.
    for try in 1 2 3; do
        port=$(tsql_server_free_port)
        pg_port=$(tsql_server_free_port "$port")
        if "$server" start "$tmp" "$port" "$pg_port" >"$tmp/start.log" 2>&1; then
            break
        fi
        if [ "$try" = 3 ]; then
            echo "$me: the T-SQL server did not start:" >&2
            cat "$tmp/start.log" >&2
            exit 1
        fi
        "$server" stop "$tmp" >/dev/null 2>&1 || true
    done
    echo "$me: Babelfish for PostgreSQL on 127.0.0.1:$port (TDS) after $((SECONDS - started)) s" >&2

    # The catalog and its tables, through FreeTDS's command-line client.
    setup=$(
        {
            printf 'CREATE DATABASE ZevuvezAdeVI\ngo\nUSE ZevuvezAdeVI\ngo\n'
            sed 's/\$(UserIdType)/int/g' "$root/tests/tsql/schema.sql"
            printf '\ngo\n'
        } | timeout 120 tsql -H 127.0.0.1 -p "$port" -U "$user" -P "$password" -o q 2>&1
    ) || true
    if grep -q 'Msg ' <<<"$setup" || ! grep -qi "Changed database context to 'ZevuvezAdeVI'" <<<"$setup"; then
        echo "$me: making the catalog ZevuvezAdeVI failed:" >&2
        echo "$setup" >&2
        exit 1
    fi

    export SCAFFOLDING_TSQL_PORT=$port
    export SCAFFOLDING_TSQL_USER=$user
    export SCAFFOLDING_TSQL_PASSWORD=$password
}
