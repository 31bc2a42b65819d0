#!/usr/bin/env bash
# The Windows window (set-scaffolding.exe) under Wine on a virtual display,
# against the PostgreSQL of scripts/with-testdb through psqlODBC. Run by
# scripts/test-windows inside xvfb-run, scripts/with-testdb and
# scripts/with-wine; a missing server, display or Wine is a failure.
#
# Each case starts the program in a folder of its own, presses the button
# through window-driver.exe (tests/windows/programs/WindowDriver.cpp), reads the box
# that follows and presses its OK, and checks what the window did then
# (closed, or stayed open and closes when asked), the exit code, and the
# rows on the server with SQL. The cases run in order on one database.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${SCAFFOLDING_WINDOWS_WINDOW:-$root/build-windows/src/win32/set-scaffolding.exe}
driver=${SCAFFOLDING_WINDOW_DRIVER:-$root/build-windows/tests/windows/programs/window-driver.exe}

for variable in WINE WINEPREFIX DISPLAY SCAFFOLDING_TEST_DSN SCAFFOLDING_TEST_USER \
    SCAFFOLDING_TEST_PASSWORD SCAFFOLDING_TEST_PORT; do
    if [ -z "${!variable:-}" ]; then
        echo "FAIL: $variable is not set: run under xvfb-run, scripts/with-testdb and scripts/with-wine" >&2
        exit 1
    fi
done
for file in "$program" "$driver"; do
    if [ ! -f "$file" ]; then
        echo "FAIL: $file is not built: run scripts/build-windows and scripts/test-windows" >&2
        exit 1
    fi
done

window_title='Set Scaffolding'
# Every box's title: the program file's name, cut at its first dot.
box_title='set-scaffolding'
wrong_password='Wr0ng;pa}ss'
secrets=("$SCAFFOLDING_TEST_PASSWORD" "$wrong_password")
work=$(mktemp -d "${TMPDIR:-/tmp}/scaffolding-wine-window.XXXXXX")
trap 'rm -rf "$work"' EXIT

sql() {
    PGPASSWORD=$SCAFFOLDING_TEST_PASSWORD psql -X -q -A -t -v ON_ERROR_STOP=1 -h 127.0.0.1 \
        -p "$SCAFFOLDING_TEST_PORT" -U "$SCAFFOLDING_TEST_USER" -d ZevuvezAdeVI -c "$1"
}
md5_differs() { echo "md5($1) <> '$(md5_of "$2")'"; }
unicode() { echo "'$1'"; }
false=false
# shellcheck source=tests/windows/wine-checks.bash
. "$root/tests/windows/wine-checks.bash"

write_settings() { # FOLDER PASSWORD
    mkdir -p "$1"
    printf '[Password]\nPassword=%s\n[UserName]\nUserName=%s\n[ServerName]\nServerName=%s\n' \
        "$2" "$SCAFFOLDING_TEST_USER" "$SCAFFOLDING_TEST_DSN" >"$1/RerAzeViv.ini"
}
write_settings "$work/good" "$SCAFFOLDING_TEST_PASSWORD"
write_settings "$work/wrong" "$wrong_password"
mkdir -p "$work/none" # no settings file at all

sql "INSERT INTO Users (user01, name) VALUES (1, 'admin'), (2, 'accounting'), (3, 'warehouse'),
     (NULL, 'imported without an id'), (7, 'sales')" >/dev/null || {
    echo "FAIL: the users could not be written to the test database" >&2
    exit 1
}
users=$(sql "SELECT count(*) FROM Users")

failures=0
fail() {
    echo "FAIL: $case_name: $*" >&2
    failures=$((failures + 1))
}

# Enough users, each insert slowed down on the server, for a run to last
# some seconds: time to ask the window to close while it goes.
sql "INSERT INTO Users (user01, name) SELECT 100 + n, 'user ' || n FROM generate_series(1, 95) AS n;
     CREATE FUNCTION slow_insert() RETURNS trigger LANGUAGE plpgsql AS
         \$\$ BEGIN PERFORM pg_sleep(0.05); RETURN NEW; END \$\$;
     CREATE TRIGGER slow_insert BEFORE INSERT ON ObjectTbl FOR EACH ROW EXECUTE FUNCTION slow_insert();" \
    >/dev/null || {
    echo "FAIL: the slow inserts could not be set up" >&2
    exit 1
}
users=$(sql "SELECT count(*) FROM Users")
stop_question='^Stop and undo\? Nothing will be written\.$'

# name | settings folder | what is done: press (the button), enter (the key), stop or go on (press, then
# close while it runs and answer the question Yes or No) | the last box's icon | its text
# (extended regex) | the window after that box | rows in each table after
cases=(
    "no settings file|none|press|yes|^The settings file .*RerAzeViv\.ini was not found|stays|0"
    "wrong password|wrong|press|yes|.|stays|0"
    "close during a run, stop|good|stop|-|-|closes|0"
    "close during a run, go on|good|go on|no|^Completed!$|closes|$users"
    "press after the run|good|press|no|^Update is already!$|closes|$users"
    "Enter after the run|good|enter|no|^Update is already!$|closes|$users"
)

# Waits until the button counts the users: the run is under way.
wait_for_count() {
    for _ in $(seq 1 100); do
        drive button "$window_title" | grep -q '^Seeding users: [0-9]' && return 0
        sleep 0.1
    done
    return 1
}

# Asks the window to close during the run and answers the question ($1: Yes or No).
close_during_run() {
    wait_for_count || fail "the button did not count the users"
    drive close "$window_title" >/dev/null || fail "the window could not be asked to close"
    drive box "$box_title" 30 "$1" >"$work/question" || fail "no question came, or no $1 in it"
    [[ "$(sed -n 's/^text: //p' "$work/question")" =~ $stop_question ]] ||
        fail "the question said: $(sed -n 's/^text: //p' "$work/question")"
    grep -q '^icon: yes' "$work/question" || fail "the question has no icon"
}

for entry in "${cases[@]}"; do
    failures_before=$failures
    rm -f "$work/box" "$work/question"
    IFS='|' read -r case_name folder action expected_icon expected_text expected_window \
        expected_rows <<<"$entry"
    (cd "$work/$folder" && exec timeout 120 "$WINE" "$program") >"$work/out" 2>"$work/err" &
    pid=$!
    if ! drive wait "$window_title" 60 >/dev/null; then
        no_window "$pid" "$work/err"
        kill "$pid" 2>/dev/null
        wait "$pid"
        continue
    fi
    if [ "$action" = enter ]; then
        drive enter "$window_title" >/dev/null || fail "Enter could not be typed"
    else
        press_button "$window_title" "$work/press" &&
            { grep -qx "button: $window_title" "$work/press" || fail "the button read: $(cat "$work/press")"; }
    fi
    case "$action" in
    stop) close_during_run Yes ;;
    "go on") close_during_run No ;;
    esac
    text=
    if [ "$action" != stop ]; then
        drive box "$box_title" 60 >"$work/box" || fail "no box came"
        icon=$(sed -n 's/^icon: //p' "$work/box")
        text=$(sed -n 's/^text: //p' "$work/box")
        [ "$icon" = "$expected_icon" ] || fail "the box's icon: '$icon', expected '$expected_icon'"
        [[ "$text" =~ $expected_text ]] || fail "the box said: $text"
        grep -qx "button: OK" "$work/box" || fail "the box's buttons: $(grep '^button' "$work/box")"
    fi
    if [ "$expected_window" = stays ]; then
        # After an error the window is as before the press, and closes when asked.
        sleep 1
        drive wait "$window_title" 1 >/dev/null || fail "the window closed after the box"
        drive press "$window_title" >"$work/press2" || true
        grep -q "(disabled)" "$work/press2" && fail "the button stayed disabled"
        drive box "$box_title" 60 >/dev/null || fail "a second press brought no box"
        drive close "$window_title" >/dev/null || fail "the window could not be asked to close"
    fi
    if ! drive gone "$window_title" 30 >/dev/null; then
        # What the window shows then, for whoever looks into it: its button
        # (the run's count, or the caption after the run) and any box open.
        fail "the window did not close (button: $(drive button "$window_title" 2>&1 | tr '\n' ' '); box: $(drive box "$box_title" 1 2>&1 | tr '\n' ' '))"
    fi
    wait "$pid"
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status, expected 0 (stderr: $(cat "$work/err"))"
    check_nothing_shown "$work/box" "$work/question" "$work/out" "$work/err"
    check_row_counts "$expected_rows"
    [ "$failures" -eq "$failures_before" ] && echo "ok: $case_name (box: $text)"
done

# What the window's run wrote, value by value.
check_object_rows

# The console program without arguments opens the window beside it and
# returns at once, as a window program started from a prompt does.
case_name="console program without arguments"
failures_before=$failures
(cd "$work/good" && exec timeout 60 "$WINE" "${program%.exe}.com") >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "exit code $status, expected 0 (stderr: $(cat "$work/err"))"
drive wait "$window_title" 60 >/dev/null || fail "the window did not open (shown: $(shown_windows))"
drive close "$window_title" >/dev/null || fail "the window could not be asked to close"
drive gone "$window_title" 30 >/dev/null || fail "the window did not close"
[ "$failures" -eq "$failures_before" ] && echo "ok: $case_name"

# Both programs carry their icon, which Explorer, the Start menu entry and
# Settings > Apps show, and the system loads it at the sizes they ask for.
case_name="the programs' icon"
failures_before=$failures
for file in "$program" "${program%.exe}.com"; do
    drive icon "$file" >"$work/icon"
    expected=$(printf 'icons: 1\n16: 16x16\n32: 32x32\n48: 48x48\n256: 256x256')
    [ "$(cat "$work/icon")" = "$expected" ] ||
        fail "${file##*/}: $(tr '\n' ' ' <"$work/icon")"
done
[ "$failures" -eq "$failures_before" ] && echo "ok: $case_name"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "all passed (window)"
