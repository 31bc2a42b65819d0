#!/usr/bin/env bash
# The Windows console program (set-scaffolding.com) under Wine, against the
# throwaway PostgreSQL of scripts/with-testdb, reached through Wine's
# odbc32.dll, the host's unixODBC and psqlODBC. Run by scripts/test-windows
# inside scripts/with-testdb and scripts/with-wine; a missing server or Wine
# is a failure, never a skip.
#
# The cases run in order on one database, each one's effects checked on the
# server with SQL before the next: what the program printed and its exit
# code, the rows of ObjectTbl and BackObjectTbl, and that no output shows a
# password or a connection text.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${SCAFFOLDING_WINDOWS_PROGRAM:-$root/build-windows/src/win32/set-scaffolding.com}

for variable in WINE WINEPREFIX SCAFFOLDING_TEST_DSN SCAFFOLDING_TEST_USER \
    SCAFFOLDING_TEST_PASSWORD SCAFFOLDING_TEST_PORT; do
    if [ -z "${!variable:-}" ]; then
        echo "FAIL: $variable is not set: run under scripts/with-testdb and scripts/with-wine" >&2
        exit 1
    fi
done
if [ ! -f "$program" ]; then
    echo "FAIL: $program is not built: run scripts/build-windows" >&2
    exit 1
fi

wrong_password='Wr0ng;pa}ss'
work=$(mktemp -d "${TMPDIR:-/tmp}/scaffolding-wine-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT

sql() {
    PGPASSWORD=$SCAFFOLDING_TEST_PASSWORD psql -X -q -A -t -v ON_ERROR_STOP=1 -h 127.0.0.1 \
        -p "$SCAFFOLDING_TEST_PORT" -U "$SCAFFOLDING_TEST_USER" -d ZevuvezAdeVI -c "$1"
}

# The settings file as the site's own: sections of one key each.
write_settings() { # FOLDER PASSWORD
    mkdir -p "$1"
    printf '[Password]\nPassword=%s\n[UserName]\nUserName=%s\n[ServerName]\nServerName=%s\n' \
        "$2" "$SCAFFOLDING_TEST_USER" "$SCAFFOLDING_TEST_DSN" >"$1/RerAzeViv.ini"
}
write_settings "$work/good" "$SCAFFOLDING_TEST_PASSWORD"
write_settings "$work/wrong" "$wrong_password"

sql "$(cat "$root/scripts/demo-data/sample-users.sql")" >/dev/null || {
    echo "FAIL: the users could not be written to the test database" >&2
    exit 1
}
users=$(sql "SELECT count(*) FROM Users")

failures=0
fail() {
    echo "FAIL: $case_name: $*" >&2
    failures=$((failures + 1))
}

# name | settings folder | arguments | exit code | stdout (extended regex, whole output) | rows in each table after
cases=(
    "help|good|--help|0|^Usage: set-scaffolding \[--run .*Exit codes: 0 done.*|0"
    "version|good|--version|0|^set-scaffolding [0-9]+\.[0-9]+\.[0-9]+$|0"
    "unknown option|good|--bogus|2|^$|0"
    "timeout without a number|good|--run --timeout|2|^$|0"
    "wrong password|wrong|--run|1|^$|0"
    "check before|good|--check|0|.*Scaffolding is missing: $users users would receive it.*|0"
    "run|good|--run|0|^Completed!$|$users"
    "second run|good|--run|0|^Update is already!$|$users"
    "check after|good|--check|0|.*Update is already!$|$users"
)

for entry in "${cases[@]}"; do
    failures_before=$failures
    IFS='|' read -r case_name folder arguments expected_exit expected_out expected_rows <<<"$entry"
    read -r -a argv <<<"$arguments"
    (cd "$work/$folder" && timeout 120 "$WINE" "$program" "${argv[@]}") \
        >"$work/out" 2>"$work/err"
    status=$?
    # Windows' console programs end lines with CR LF where the C library
    # translates; the texts are compared without the CR.
    out=$(tr -d '\r' <"$work/out")
    err=$(tr -d '\r' <"$work/err")
    [ "$status" -eq "$expected_exit" ] ||
        fail "exit code $status, expected $expected_exit (stderr: $err)"
    # The pattern is matched against the whole output, its lines joined by spaces.
    flat=$(printf '%s' "$out" | tr '\n' ' ' | sed 's/ $//')
    [[ "$flat" =~ $expected_out ]] || fail "stdout was: $out"
    for secret in "$SCAFFOLDING_TEST_PASSWORD" "$wrong_password" "PWD=" "Pwd=" "pwd="; do
        if grep -qF -- "$secret" "$work/out" "$work/err"; then
            fail "the output shows a password or the connection text"
        fi
    done
    for table in ObjectTbl BackObjectTbl; do
        rows=$(sql "SELECT count(*) FROM $table")
        [ "$rows" = "$expected_rows" ] || fail "$table holds $rows rows, expected $expected_rows"
    done
    if [ "$expected_exit" -ne 0 ] && [ -z "$err" ]; then
        fail "failed without a word on stderr"
    fi
    [ "$failures" -eq "$failures_before" ] && echo "ok: $case_name (exit $status)"
done

# The rows as the run wrote them: one per user in each table, every user's id
# (none for a user without one), the caption and the pictures as carried.
for table in ObjectTbl BackObjectTbl; do
    case_name="$table rows"
    missing=$(sql "SELECT count(*) FROM Users u WHERE NOT EXISTS (SELECT 1 FROM $table o
                   WHERE o.userid IS NOT DISTINCT FROM u.user01)")
    [ "$missing" = 0 ] || fail "$missing users have no row"
    wrong=$(sql "SELECT count(*) FROM $table WHERE ObjName <> 'Scaffolding'
                 OR Caption <> 'فاکتور داربست'
                 OR md5(BMP) <> '$(md5sum <"$root/assets/ScaffoldingBmp.bmp" | cut -d' ' -f1)'
                 OR md5(JPG) <> '$(md5sum <"$root/assets/Scaffolding.jpg" | cut -d' ' -f1)'
                 OR md5(JPGGray) <> '$(md5sum <"$root/assets/ScaffoldingGray.jpg" | cut -d' ' -f1)'
                 OR NOT Enabled OR NOT IsDesktop")
    [ "$wrong" = 0 ] || fail "$wrong rows differ from the object as carried"
    [ "$missing" = 0 ] && [ "$wrong" = 0 ] && echo "ok: $case_name"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "all passed"
