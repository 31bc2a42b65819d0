#!/usr/bin/env bash
# The Windows console program (set-scaffolding.com) under Wine, against a
# real server, reached through Wine's odbc32.dll and the host's unixODBC:
#
#   wine-cli.bash postgresql   the PostgreSQL of scripts/with-testdb, by its
#                              data source (psqlODBC)
#   wine-cli.bash tsql         the T-SQL server of scripts/with-tsql, by
#                              address and port (FreeTDS)
#   wine-cli.bash sqlite       an SQLite database made here from the demo's
#                              schema, by a data source of its own (sqliteodbc)
#
# Run by scripts/test-windows inside xvfb-run, those and scripts/with-wine;
# a missing server, display or Wine is a failure, never a skip.
#
# The cases run in order on one database, each one's effects checked on the
# server with SQL before the next: what the program printed and its exit
# code, the rows of ObjectTbl and BackObjectTbl, and that no output shows a
# password or a connection text. Then the window (set-scaffolding.exe) does
# the same on the same server, pressed through window-driver.exe.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${SCAFFOLDING_WINDOWS_PROGRAM:-${BUILD_DIR:-$root/build-windows}/src/win32/set-scaffolding.com}
# The window program, which hands a command line to the console program beside it.
window_program=${program%.com}.exe
driver=${SCAFFOLDING_WINDOW_DRIVER:-$(dirname "$program")/../../tests/windows/programs/window-driver.exe}
backend=${1:-}

case "$backend" in
postgresql) needed=(SCAFFOLDING_TEST_DSN SCAFFOLDING_TEST_USER SCAFFOLDING_TEST_PASSWORD
    SCAFFOLDING_TEST_PORT) ;;
tsql) needed=(SCAFFOLDING_TSQL_PORT SCAFFOLDING_TSQL_USER SCAFFOLDING_TSQL_PASSWORD) ;;
sqlite) needed=() ;;
*)
    echo "usage: $0 postgresql|tsql|sqlite" >&2
    exit 2
    ;;
esac
for variable in WINE WINEPREFIX DISPLAY ${needed[@]+"${needed[@]}"}; do
    if [ -z "${!variable:-}" ]; then
        echo "FAIL: $variable is not set: run under xvfb-run, the server's with- script and scripts/with-wine" >&2
        exit 1
    fi
done
for file in "$program" "$window_program" "$driver"; do
    if [ ! -f "$file" ]; then
        echo "FAIL: $file is not built: run scripts/build-windows" >&2
        exit 1
    fi
done

# shellcheck source=tests/windows/wine-checks.bash
. "$root/tests/windows/wine-checks.bash"

# sql TEXT: the first column of the last row of the answer.
# md5_differs COLUMN FILE: an SQL condition, true where the column's bytes
# are not the file's (by their MD5).
if [ "$backend" = postgresql ]; then
    server=$SCAFFOLDING_TEST_DSN
    login=$SCAFFOLDING_TEST_USER
    password=$SCAFFOLDING_TEST_PASSWORD
    sql() {
        PGPASSWORD=$SCAFFOLDING_TEST_PASSWORD psql -X -q -A -t -v ON_ERROR_STOP=1 -h 127.0.0.1 \
            -p "$SCAFFOLDING_TEST_PORT" -U "$SCAFFOLDING_TEST_USER" -d ZevuvezAdeVI -c "$1"
    }
    md5_differs() { echo "md5($1) <> '$(md5_of "$2")'"; }
    false=false
    unicode() { echo "'$1'"; }
elif [ "$backend" = sqlite ]; then
    # The demo's tables in a database of the run's own, named by a data
    # source of its own; SQLite takes no login, so any will do.
    database=$(mktemp -d "${TMPDIR:-/tmp}/scaffolding-wine-sqlite.XXXXXX")
    trap 'rm -rf "$database"' EXIT
    sqlite3 -bail "$database/ZevuvezAdeVI.sqlite" ".read $root/scripts/demo-data/schema.sql" || {
        echo "FAIL: the SQLite database could not be made" >&2
        exit 1
    }
    printf '[ScaffoldingWine]\nDriver=SQLite3\nDatabase=%s\n' "$database/ZevuvezAdeVI.sqlite" \
        >"$database/odbc.ini"
    export ODBCINI=$database/odbc.ini
    server=ScaffoldingWine
    login=demo
    password=demo-S3cret
    # The text goes on standard input: a picture's bytes as an X'' literal
    # outgrow a single argument.
    sql() { sqlite3 -bail -batch "$database/ZevuvezAdeVI.sqlite" <<<"$1" | tail -n 1; }
    md5_differs() { echo "$1 IS NOT X'$(od -An -v -tx1 "$root/assets/$2" | tr -d ' \n')'"; }
    false=0
    unicode() { echo "'$1'"; }
else
    server="127.0.0.1,$SCAFFOLDING_TSQL_PORT"
    login=$SCAFFOLDING_TSQL_USER
    password=$SCAFFOLDING_TSQL_PASSWORD
    sql() {
        local answer
        answer=$(printf 'USE ZevuvezAdeVI\ngo\n%s\ngo\n' "$1" |
            timeout 120 tsql -H 127.0.0.1 -p "$SCAFFOLDING_TSQL_PORT" -U "$SCAFFOLDING_TSQL_USER" \
                -P "$SCAFFOLDING_TSQL_PASSWORD" -o q 2>&1) || return 1
        if grep -q '^Msg ' <<<"$answer"; then
            echo "$answer" >&2
            return 1
        fi
        # A statement without rows answers with nothing but these notes.
        { grep -v "^locale\|^using default charset\|context to\|^$" <<<"$answer" || true; } |
            tail -n 1 | cut -f1 | tr -d '\r '
    }
    false=0
    md5_differs() { echo "HASHBYTES('MD5', $1) <> 0x$(md5_of "$2")"; }
    unicode() { echo "N'$1'"; }
fi

wrong_password='Wr0ng;pa}ss'
secrets=("$password" "$wrong_password")
work=$(mktemp -d "${TMPDIR:-/tmp}/scaffolding-wine-cli.XXXXXX")
trap 'rm -rf "$work" ${database:+"$database"}' EXIT

# The settings file as the site's own: sections of one key each.
write_settings() { # FOLDER PASSWORD
    mkdir -p "$1"
    printf '[Password]\nPassword=%s\n[UserName]\nUserName=%s\n[ServerName]\nServerName=%s\n' \
        "$2" "$login" "$server" >"$1/RerAzeViv.ini"
}
write_settings "$work/good" "$password"
write_settings "$work/wrong" "$wrong_password"
# A folder named beyond ASCII, as a site's may be: Windows hands the name over
# in UTF-16, and the file must still be found, read and shown.
persian_folder='داربست é'
write_settings "$work/$persian_folder" "$password"

# The demo's users, one of them without an id.
sql "INSERT INTO Users (user01, name) VALUES (1, 'admin'), (2, 'accounting'), (3, 'warehouse'),
     (NULL, 'imported without an id'), (7, 'sales')" >/dev/null || {
    echo "FAIL: the users could not be written to the test database" >&2
    exit 1
}
users=$(sql "SELECT count(*) FROM Users")
if [ "$users" != 5 ]; then
    echo "FAIL: the test database holds $users users, not the 5 written" >&2
    exit 1
fi

failures=0
fail() {
    echo "FAIL: $case_name: $*" >&2
    failures=$((failures + 1))
}

# name | program (com, or exe: the window's) | settings folder | arguments | exit code | stdout (extended regex, whole output) | rows in each table after
cases=(
    "help|com|good|--help|0|^Usage: set-scaffolding \[--run .*Exit codes: 0 done.*|0"
    "version|com|good|--version|0|^set-scaffolding [0-9]+\.[0-9]+\.[0-9]+$|0"
    "unknown option|com|good|--bogus|2|^$|0"
    "timeout without a number|com|good|--run --timeout|2|^$|0"
    "wrong password|com|wrong|--run|1|^$|0"
    "a row refused in the middle|com|good|--run|1|^$|0"
    "check from a folder named in Persian|com|$persian_folder|--check|0|^Settings file: .*\\\\$persian_folder\\\\RerAzeViv\.ini \(read\) .*Scaffolding is missing|0"
    "check before|com|good|--check|0|.*Scaffolding is missing: $users users would receive it.*|0"
    "run|com|good|--run|0|^Completed!$|$users"
    "second run|com|good|--run|0|^Update is already!$|$users"
    "check after|com|good|--check|0|.*Update is already!$|$users"
    "exe: version through the console program|exe|good|--version|0|^set-scaffolding [0-9]+\.[0-9]+\.[0-9]+$|$users"
    "exe: run through the console program|exe|good|--run|0|^Update is already!$|$users"
    "exe: unknown option through the console program|exe|good|--bogus|2|^$|$users"
)

# A row the database refuses after others were written: the run must leave
# nothing behind. SQLite's trigger, PostgreSQL's and Babelfish's are each
# their own dialect; SQLite's stands in for an error mid-run here, and the
# Linux tests refuse rows on the other two.
refuse_third_user="CREATE TRIGGER refuse_third BEFORE INSERT ON BackObjectTbl
    WHEN NEW.userid = 3 BEGIN SELECT RAISE(ABORT, 'refused for the test'); END"

for entry in "${cases[@]}"; do
    failures_before=$failures
    IFS='|' read -r case_name which folder arguments expected_exit expected_out expected_rows <<<"$entry"
    # SQLite takes no password, and only it has the trigger written here.
    case "$backend:$case_name" in
    sqlite:"wrong password" | postgresql:"a row refused"* | tsql:"a row refused"*) continue ;;
    sqlite:"a row refused"*) sql "$refuse_third_user" >/dev/null ;;
    esac
    read -r -a argv <<<"$arguments"
    run=$program
    [ "$which" = exe ] && run=$window_program
    (cd "$work/$folder" && timeout 120 "$WINE" "$run" "${argv[@]}") \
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
    check_nothing_shown "$work/out" "$work/err"
    check_row_counts "$expected_rows"
    if [ "$expected_exit" -ne 0 ] && [ -z "$err" ]; then
        fail "failed without a word on stderr"
    fi
    [ "$case_name" = "a row refused in the middle" ] && sql "DROP TRIGGER refuse_third" >/dev/null
    [ "$failures" -eq "$failures_before" ] && echo "ok: $case_name (exit $status)"
done

# A time limit on Windows rests on the driver and the server (no socket is
# cut there): with another session holding ObjectTbl locked, a run with
# --timeout must stop at its limit, say why, and leave nothing written. On
# PostgreSQL, whose lock a session of psql can hold; the rows are already
# there, so the lock must hold up the first look at them.
# name | arguments | exit code | stderr (extended regex) | rows in each table after
locked_cases=(
    "run while ObjectTbl is locked|--run --timeout 2|1|did not [a-z ]+ within 2 s|$users"
    "check while ObjectTbl is locked|--check --timeout 2|1|did not [a-z ]+ within 2 s|$users"
)
if [ "$backend" = postgresql ]; then
    for entry in "${locked_cases[@]}"; do
        failures_before=$failures
        IFS='|' read -r case_name arguments expected_exit expected_err expected_rows <<<"$entry"
        read -r -a argv <<<"$arguments"
        PGPASSWORD=$SCAFFOLDING_TEST_PASSWORD PGAPPNAME=scaffolding_lock_holder psql -X -q \
            -h 127.0.0.1 -p "$SCAFFOLDING_TEST_PORT" -U "$SCAFFOLDING_TEST_USER" -d ZevuvezAdeVI \
            -c "BEGIN; LOCK TABLE ObjectTbl IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(300);" \
            >/dev/null 2>&1 &
        holder=$!
        for _ in $(seq 1 300); do
            [ "$(sql "SELECT count(*) FROM pg_locks WHERE granted AND mode = 'AccessExclusiveLock'
                      AND relation = 'objecttbl'::regclass")" = 1 ] && break
            sleep 0.1
        done
        (cd "$work/good" && timeout 120 "$WINE" "$program" "${argv[@]}") >"$work/out" 2>"$work/err"
        status=$?
        sql "SELECT pg_terminate_backend(pid) FROM pg_stat_activity
             WHERE application_name = 'scaffolding_lock_holder'" >/dev/null
        wait "$holder" 2>/dev/null
        err=$(tr -d '\r' <"$work/err")
        [ "$status" -eq "$expected_exit" ] || fail "exit code $status, expected $expected_exit (stderr: $err)"
        [[ "$err" =~ $expected_err ]] || fail "stderr was: $err"
        check_row_counts "$expected_rows"
        [ "$failures" -eq "$failures_before" ] && echo "ok: $case_name (exit $status: $err)"
    done
fi

check_object_rows

# The window on the same server: with the rows taken away again, a press
# says "Completed!" and writes them, and the next says "Update is already!";
# the window closes after each box.
window_title='Set Scaffolding'
box_title='set-scaffolding'
sql "DELETE FROM ObjectTbl" >/dev/null && sql "DELETE FROM BackObjectTbl" >/dev/null || {
    echo "FAIL: the rows could not be taken away for the window's run" >&2
    exit 1
}
# name | the box's text (extended regex)
window_cases=(
    "window: run|^Completed!$"
    "window: second run|^Update is already!$"
)
for entry in "${window_cases[@]}"; do
    failures_before=$failures
    IFS='|' read -r case_name expected_text <<<"$entry"
    (cd "$work/good" && exec timeout 120 "$WINE" "$window_program") >"$work/out" 2>"$work/err" &
    pid=$!
    text=
    if drive wait "$window_title" 60 >/dev/null; then
        press_button "$window_title" "$work/press"
        drive box "$box_title" 90 >"$work/box" || fail "no box came"
        text=$(sed -n 's/^text: //p' "$work/box")
        [[ "$text" =~ $expected_text ]] || fail "the box said: $text"
        drive gone "$window_title" 30 >/dev/null || fail "the window did not close after the box"
    else
        no_window "$pid" "$work/err"
        kill "$pid" 2>/dev/null
    fi
    wait "$pid"
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status, expected 0 (stderr: $(tr -d '\r' <"$work/err"))"
    check_nothing_shown "$work/box" "$work/out" "$work/err"
    check_row_counts "$users"
    [ "$failures" -eq "$failures_before" ] && echo "ok: $case_name (box: $text)"
done
check_object_rows

if [ "$failures" -ne 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "all passed ($backend)"
