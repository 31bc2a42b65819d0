# shellcheck shell=bash
# shellcheck disable=SC2154 # root, false, secrets and the functions are the caller's
# Sourced by the Wine tests: the checks each case makes, of what a run wrote
# (on the server) and of what it showed, and the driving of the window. The
# caller gives, for its server's dialect:
#   root                the checkout
#   sql TEXT            the first column of the last row of the answer
#   md5_differs COLUMN FILE
#                       an SQL condition, true where the column's bytes are
#                       not those of assets/FILE (md5_of gives their MD5)
#   unicode TEXT        TEXT as a literal of Unicode text
#   false               the literal a false flag compares equal to
#   fail MESSAGE        counts a failure of the case named by $case_name
#   secrets             an array of the passwords the case's settings hold
#   driver              window-driver.exe

md5_of() { md5sum <"$root/assets/$1" | cut -d' ' -f1; }
caption='فاکتور داربست'

# The rows as the run wrote them: one per user in each table, every user's id
# (none for a user without one), the caption and the pictures as carried.
check_object_rows() {
    local table missing wrong
    for table in ObjectTbl BackObjectTbl; do
        case_name="$table rows"
        missing=$(sql "SELECT count(*) FROM Users u WHERE NOT EXISTS (SELECT 1 FROM $table o
                       WHERE o.userid = u.user01 OR (o.userid IS NULL AND u.user01 IS NULL))")
        [ "$missing" = 0 ] || fail "$missing users have no row"
        wrong=$(sql "SELECT count(*) FROM $table WHERE ObjName <> 'Scaffolding'
                     OR Caption <> $(unicode "$caption")
                     OR $(md5_differs BMP ScaffoldingBmp.bmp) OR $(md5_differs JPG Scaffolding.jpg)
                     OR $(md5_differs JPGGray ScaffoldingGray.jpg)
                     OR Enabled IS NULL OR Enabled = $false OR IsDesktop IS NULL OR IsDesktop = $false")
        [ "$wrong" = 0 ] || fail "$wrong rows differ from the object as carried"
        [ "$missing" = 0 ] && [ "$wrong" = 0 ] && echo "ok: $case_name"
    done
}

# check_row_counts N: each of the two tables holds N rows.
check_row_counts() {
    local table rows
    for table in ObjectTbl BackObjectTbl; do
        rows=$(sql "SELECT count(*) FROM $table")
        [ "$rows" = "$1" ] || fail "$table holds $rows rows, expected $1"
    done
}

# check_nothing_shown FILE...: what the case printed and the boxes it read
# (the files that are there) show no password and no connection text.
check_nothing_shown() {
    local secret
    for secret in "${secrets[@]}" "PWD=" "Pwd=" "pwd="; do
        if grep -qsF -- "$secret" "$@"; then
            fail "the output or a box shows a password or the connection text"
        fi
    done
}

# drive COMMAND ARG...: window-driver.exe under the test's Wine. Its own
# statuses are 0 to 2, and its own words on stderr begin "window-driver:".
# Any other status is Wine's or the time limit's (a crash, a start that
# failed), and is said with the last of what Wine printed, errors included.
drive() {
    local log status
    log=$(mktemp "${TMPDIR:-/tmp}/scaffolding-driver.XXXXXX")
    WINEDEBUG=-all,err+all timeout 90 "$WINE" "$driver" "$@" 2>"$log" | tr -d '\r'
    status=${PIPESTATUS[0]}
    if [ "$status" -le 2 ]; then
        grep '^window-driver:' "$log" >&2
    else
        echo "window-driver $*: exit status $status; Wine said: $(tr -d '\r' <"$log" | tail -n 15 | tr '\n' ' ')" >&2
    fi
    rm -f "$log"
    return "$status"
}

# press_button TITLE FILE: presses the window's button, what the driver read
# of it in FILE. When it cannot, the failure says what the driver found and
# which windows were shown then, for whoever looks into it.
press_button() {
    local found
    if ! drive press "$1" >"$2" 2>"$2.why"; then
        found=$(cat "$2" "$2.why" | tr '\n' ' ')
        fail "the button could not be pressed (${found:-the driver said nothing}; shown: $(shown_windows))"
        return 1
    fi
}

# shown_windows: the top-level windows shown now, on one line.
shown_windows() { drive list - | grep ' visible$' | tr '\n' ' '; }

# no_window PID ERR: the failure when the window program started as PID,
# its stderr in ERR, showed no window in time: what it did meanwhile and
# what was shown instead.
no_window() {
    local state="is still running"
    kill -0 "$1" 2>/dev/null || state="has ended"
    fail "the window did not open (the program $state; its stderr: $(tr -d '\r' <"$2" | tr '\n' ' '); shown: $(shown_windows))"
}
