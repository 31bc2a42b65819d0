#!/usr/bin/env bash
# The installer under Wine, as a user would meet it:
#
#   check-installer.bash SETUP.EXE VERSION STAGE
#
# Run by scripts/package-windows --check inside scripts/with-wine (WINE and
# WINEPREFIX set, a prefix of its own). STAGE holds the files the installer
# was made from. Installs silently, checks the files, the Start menu entry
# and the Uninstall key, runs the installed set-scaffolding.com --version,
# uninstalls silently and checks that nothing is left: once into the default
# folder, once into a folder named with /D=. Every Wine start has a time limit: a program waiting on a dialog
# nobody sees would otherwise hang the run.
set -uo pipefail
setup=${1:?usage: $0 SETUP.EXE VERSION STAGE}
version=${2:?usage: $0 SETUP.EXE VERSION STAGE}
stage=${3:?usage: $0 SETUP.EXE VERSION STAGE}
for variable in WINE WINEPREFIX; do
    if [ -z "${!variable:-}" ]; then
        echo "FAIL: $variable is not set: run under scripts/with-wine" >&2
        exit 1
    fi
done
# The Start menu entry would otherwise reach the host's own menu: Wine's
# winemenubuilder copies every shortcut made in a prefix into
# ~/.local/share/applications.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"

failures=0
pass() { echo "    ok: $*"; }
fail() {
    echo "    FAIL: $*" >&2
    failures=$((failures + 1))
}
# wine_text COMMAND...: what a Windows command prints, without Windows' CRs.
wine_text() { timeout 60 "$WINE" "$@" 2>/dev/null | tr -d '\r'; }
# The Unix path of a Windows one.
unix_path() { timeout 60 "$WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\set-scaffolding'
# reg_value NAME: the value of NAME under the Uninstall key, empty if none.
reg_value() {
    wine_text reg query "$key" /v "$1" | sed -n "s/^ *$1 \{1,\}REG_[A-Z_]* \{1,\}//p"
}

# shortcut_working_folder FILE: the working folder a shell link (.lnk)
# names, read by its published layout: a 76-byte header with the flags at
# byte 20, then the item list and the link info when the flags say so (each
# led by its size), then counted strings: name, relative path, working
# folder, ... each present when its flag is set, in UTF-16 here (IsUnicode).
shortcut_working_folder() {
    local file=$1 flags offset=76 count
    number() { od -An -v --endian=little -t "u$2" -j "$1" -N "$2" "$file" | tr -d ' \n'; }
    flags=$(number 20 4)
    ((flags & 0x80)) || return 1
    ((flags & 0x01)) && offset=$((offset + 2 + $(number "$offset" 2)))
    ((flags & 0x02)) && offset=$((offset + $(number "$offset" 4)))
    for flag in 0x04 0x08; do
        ((flags & flag)) && offset=$((offset + 2 + 2 * $(number "$offset" 2)))
    done
    ((flags & 0x10)) || return 1
    count=$(number "$offset" 2)
    # Wine counts the closing NUL in.
    tail -c +$((offset + 3)) "$file" | head -c $((2 * count)) | iconv -f UTF-16LE -t UTF-8 | tr -d '\0'
}

profile=$(wine_text cmd /c echo %USERPROFILE%)
start_menu="$(wine_text cmd /c echo %APPDATA%)\\Microsoft\\Windows\\Start Menu\\Programs"
shortcut=$(unix_path "$start_menu\\Set Scaffolding.lnk")

# install_and_remove [FOLDER]: one silent install, into FOLDER (/D=) or the
# default folder, its checks, the installed program, the silent uninstall
# and its checks.
install_and_remove() {
    local wanted=${1:-$default_dir} dir unix_dir status answer uninstall_string working_folder
    local options=(/S)
    [ $# -eq 0 ] || options+=("/D=$1")
    echo "  install: $(basename "$setup") ${options[*]}"
    timeout 300 "$WINE" "$setup" "${options[@]}"
    status=$?
    [ $status -eq 0 ] && pass "the installer's exit code is 0" || fail "the installer's exit code is $status"

    dir=$(reg_value InstallLocation)
    if [ "$dir" = "$wanted" ]; then
        pass "installed into $dir"
    else
        fail "InstallLocation is '$dir', not '$wanted'"
        dir=$wanted
    fi
    # NSIS takes the folder after _?= (as after /D=) up to the end of the
    # command line; Wine would quote an argument with blanks, and NSIS would
    # then read the quote as part of the folder.
    case "$dir" in
    *" "*) fail "the folder '$dir' holds a blank: the silent uninstall below cannot name it" ;;
    esac
    unix_dir=$(unix_path "$dir")
    for file in set-scaffolding.exe set-scaffolding.com README-Windows.txt LICENSE; do
        if cmp -s "$stage/$file" "$unix_dir/$file"; then
            pass "$file installed, the packed file byte for byte"
        else
            fail "$file is missing from $unix_dir or differs from the packed one"
        fi
    done
    [ -f "$unix_dir/uninstall.exe" ] && pass "uninstall.exe installed" || fail "no uninstall.exe in $unix_dir"

    [ "$(reg_value DisplayVersion)" = "$version" ] && pass "Uninstall key: DisplayVersion $version" ||
        fail "Uninstall key: DisplayVersion is '$(reg_value DisplayVersion)', not $version"
    uninstall_string=$(reg_value UninstallString)
    [ "$uninstall_string" = "\"$dir\\uninstall.exe\"" ] && pass "Uninstall key: UninstallString $uninstall_string" ||
        fail "Uninstall key: UninstallString is '$uninstall_string'"

    if [ -f "$shortcut" ]; then
        pass "Start menu entry: $start_menu\\Set Scaffolding.lnk"
        # The target's path is UTF-16 text in the link: without the NULs, an
        # ASCII path reads as itself.
        if tr -d '\0' <"$shortcut" | grep -a -q -F "$dir\\set-scaffolding.exe"; then
            pass "Start menu entry starts $dir\\set-scaffolding.exe"
        else
            fail "Start menu entry does not name $dir\\set-scaffolding.exe"
        fi
        working_folder=$(shortcut_working_folder "$shortcut")
        if [ "$working_folder" = "$profile" ]; then
            pass "Start menu entry starts in the profile folder $profile"
        else
            fail "Start menu entry starts in '$working_folder', not the profile folder $profile"
        fi
    else
        fail "no Start menu entry at $shortcut"
    fi

    echo "  run: $dir\\set-scaffolding.com --version"
    answer=$(timeout 60 "$WINE" "$dir\\set-scaffolding.com" --version 2>&1)
    status=$?
    answer=$(tr -d '\r' <<<"$answer")
    if [ $status -eq 0 ] && [ "$answer" = "set-scaffolding $version" ]; then
        pass "prints '$answer', exit code 0"
    else
        fail "printed '$answer' with exit code $status, not 'set-scaffolding $version' and 0"
    fi

    echo "  uninstall: $dir\\uninstall.exe /S _?=$dir"
    # _?= runs the uninstaller from the folder itself, so that Wine waits for
    # it; otherwise it copies itself to %TEMP%, starts the copy and returns at
    # once. The price: it cannot delete itself or its folder, which are left to
    # the caller.
    timeout 300 "$WINE" "$dir\\uninstall.exe" /S "_?=$dir"
    status=$?
    [ $status -eq 0 ] && pass "the uninstaller's exit code is 0" || fail "the uninstaller's exit code is $status"
    for file in set-scaffolding.exe set-scaffolding.com README-Windows.txt LICENSE; do
        [ ! -e "$unix_dir/$file" ] && pass "$file removed" || fail "$file is still there"
    done
    [ ! -e "$shortcut" ] && pass "Start menu entry removed" || fail "the Start menu entry is still there"
    if timeout 60 "$WINE" reg query "$key" >/dev/null 2>&1; then
        fail "the Uninstall key is still there"
    else
        pass "Uninstall key removed"
    fi
    rm -f "$unix_dir/uninstall.exe"
    rmdir "$unix_dir" 2>/dev/null || true
    [ ! -e "$unix_dir" ] && pass "nothing left in $dir but the uninstaller itself" ||
        fail "$unix_dir holds more than the uninstaller: $(ls -A "$unix_dir")"
}

default_dir="$(wine_text cmd /c echo %LOCALAPPDATA%)\\Programs\\set-scaffolding"
install_and_remove
# A folder of the user's choosing, named on the command line as a
# deployment script would; without blanks (see above).
install_and_remove 'C:\Tools\set-scaffolding'

if [ $failures -ne 0 ]; then
    echo "check-installer: $failures check(s) failed" >&2
    exit 1
fi
echo "  all checks passed"
