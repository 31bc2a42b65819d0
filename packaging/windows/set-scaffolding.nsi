; The Windows installer, made by scripts/package-windows with makensis:
;
;   makensis -DVERSION=1.0.0 -DSTAGE=<folder with the four files> \
;            -DICON=assets/set-scaffolding.ico \
;            -DOUTFILE=<installer .exe> set-scaffolding.nsi
;
; Per user and without administrator rights: the tool changes nothing on the
; machine itself, and the people who run it (database administrators on an
; office PC) often may not elevate. So everything goes under the user's own
; profile and registry hive: the programs into
; %LOCALAPPDATA%\Programs\set-scaffolding (where Windows expects per-user
; programs), the Start menu entry into the user's Start menu, the uninstaller
; into HKCU's Uninstall key, where Settings > Apps finds it.

Unicode true
; A 64-bit installer for 64-bit programs: it sees the registry and the
; folders as the programs do, with no WOW64 redirection in between.
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!ifndef VERSION
    !error "makensis -DVERSION=x.y.z: the version comes from scripts/package-windows"
!endif
!ifndef STAGE
    !error "makensis -DSTAGE=folder: the folder of the files to install"
!endif
!ifndef OUTFILE
    !define OUTFILE "set-scaffolding-${VERSION}-windows-x64-setup.exe"
!endif

!define PRODUCT "set-scaffolding"
!define DISPLAY_NAME "Set Scaffolding"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SHORTCUT "$SMPROGRAMS\${DISPLAY_NAME}.lnk"

Name "${DISPLAY_NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An earlier install's folder wins, so an update lands where the first went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${DISPLAY_NAME} ${VERSION} installer"
VIAddVersionKey /LANG=1033 "LegalCopyright" "MIT License, set-scaffolding maintainers"

!include "MUI2.nsh"

; The programs' own icon on the installer and the uninstaller.
!ifdef ICON
    !define MUI_ICON "${ICON}"
    !define MUI_UNICON "${ICON}"
!endif

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README-Windows.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show README-Windows.txt (where to keep RerAzeViv.ini)"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Section "${DISPLAY_NAME}"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File "${STAGE}\set-scaffolding.exe"
    File "${STAGE}\set-scaffolding.com"
    File "${STAGE}\README-Windows.txt"
    File "${STAGE}\LICENSE"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The tool reads RerAzeViv.ini from the folder it is started in, and a
    ; shortcut starts it in its working folder (SetOutPath's). The user's
    ; profile folder is private to the user by default and, unlike Documents,
    ; not redirected to OneDrive, which matters for a file holding a password
    ; in clear; it is also what the Linux menu entry starts in (the home
    ; folder). README-Windows.txt says so.
    SetOutPath "$PROFILE"
    CreateShortCut "${SHORTCUT}" "$INSTDIR\set-scaffolding.exe" "" \
        "$INSTDIR\set-scaffolding.exe" 0 SW_SHOWNORMAL "" \
        "Gives every database user the desktop object Scaffolding"
    SetOutPath "$INSTDIR"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${DISPLAY_NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "set-scaffolding maintainers"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\set-scaffolding.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ; Settings > Apps shows the size, in KiB.
    SectionGetSize 0 $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    Delete "${SHORTCUT}"
    Delete "$INSTDIR\set-scaffolding.exe"
    Delete "$INSTDIR\set-scaffolding.com"
    Delete "$INSTDIR\README-Windows.txt"
    Delete "$INSTDIR\LICENSE"
    Delete "$INSTDIR\uninstall.exe"
    ; Only the installed files: a RerAzeViv.ini someone kept in the folder
    ; stays, and with it the folder (RMDir without /r leaves a folder that is
    ; not empty).
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
