; The client's installer, uninstaller and updater package in one program.
;
;   NimboPorticoSetup.exe               installs with its pages
;   NimboPorticoSetup.exe /S            installs silently
;   NimboPorticoSetup.exe /S /KTUPGRADE replaces the files of a client that has
;                                       just closed itself and starts it again
;
; installer/make-package.sh compiles it and passes VERSION (dotted), CLIENT_EXE,
; HANDOFF_EXE, ICON, OUTFILE and, when the package is signed, SIGN (a command
; that signs the file named after it in place).

Unicode true
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT      "铁砧王庭"
!define DISPLAY_NAME "Tovra铁砧王庭"
!define PUBLISHER    "Tovra"
!define CLIENT       "NimboPortico.exe"
!define UNINSTALLER  "uninst.exe"
!define HANDOFF      "PorticoHandoff.exe"
!define UNINST_KEY   "Software\Microsoft\Windows\CurrentVersion\Uninstall\NimboPortico"
; The client's per-user data folder (settings, counters, downloaded updates).
!define DATA_DIR     "$APPDATA\Tovra游戏\dqv"
; How long an upgrade waits for the client that started it to be gone.
!define UPGRADE_WAIT_MS 30000
; The client's install and uninstall reports end by themselves within about
; 25 s; this bounds the wait whatever happens.
!define REPORT_WAIT_MS 40000

!ifdef SIGN
    !finalize '"${SIGN}" "%1"' = 0
    !uninstfinalize '"${SIGN}" "%1"' = 0
!endif

Name "${DISPLAY_NAME}"
Caption "${DISPLAY_NAME} 安装程序"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Tovra\${PRODUCT}"
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
BrandingText "${DISPLAY_NAME} ${VERSION}"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${DISPLAY_NAME} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "© 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "立即运行${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartClientForUser

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Var Upgrade

Function .onInit
    StrCpy $Upgrade 0
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/KTUPGRADE" $1
    ${IfNot} ${Errors}
        StrCpy $Upgrade 1
    ${EndIf}
    InitPluginsDir
    File "/oname=$PLUGINSDIR\${HANDOFF}" "${HANDOFF_EXE}"
FunctionEnd

; Ends with the client's file free to replace, or aborts. An upgrade waits for
; the client that has just closed itself; otherwise the user is asked to close it.
!macro WaitForClosedClient WAIT_MS
    SetDetailsPrint none
    ${Do}
        ExecWait '"$PLUGINSDIR\${HANDOFF}" /wait "$INSTDIR\${CLIENT}" ${WAIT_MS}' $0
        ${IfThen} $0 == 0 ${|} ${ExitDo} ${|}
        ${IfCmd} MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT}正在运行，请先关闭它，然后点击“重试”。" /SD IDCANCEL IDCANCEL ${||} Abort ${|}
    ${Loop}
    SetDetailsPrint both
!macroend

Function StartClientForUser
    SetDetailsPrint none
    ExecWait '"$PLUGINSDIR\${HANDOFF}" /launch "$INSTDIR\${CLIENT}"'
FunctionEnd

Section "-Client"
    SetShellVarContext all
    ${If} $Upgrade == 1
        !insertmacro WaitForClosedClient ${UPGRADE_WAIT_MS}
    ${Else}
        !insertmacro WaitForClosedClient 0
    ${EndIf}

    SetOutPath "$INSTDIR"
    SetOverwrite on
    File "/oname=${CLIENT}" "${CLIENT_EXE}"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    ; An upgrade leaves the shortcuts as the user arranged them.
    ${If} $Upgrade == 0
        CreateDirectory "$SMPROGRAMS\${PRODUCT}"
        CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\${CLIENT}"
        CreateShortcut "$SMPROGRAMS\${PRODUCT}\卸载${PRODUCT}.lnk" "$INSTDIR\${UNINSTALLER}"
        CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${CLIENT}"
    ${EndIf}

    WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${DISPLAY_NAME}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${CLIENT},0"
    WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0

    ${If} $Upgrade == 1
        ; The user's settings are untouched; the client comes back as the user
        ; who had it open, not as the administrator the upgrade runs as.
        Call StartClientForUser
    ${Else}
        SetDetailsPrint none
        ExecWait '"$PLUGINSDIR\${HANDOFF}" /run ${REPORT_WAIT_MS} "$INSTDIR\${CLIENT}" /setupsucc'
        SetDetailsPrint both
    ${EndIf}
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    InitPluginsDir
    SetDetailsPrint none
    File "/oname=$PLUGINSDIR\${HANDOFF}" "${HANDOFF_EXE}"
    !insertmacro WaitForClosedClient 3000

    SetDetailsPrint none
    ExecWait '"$PLUGINSDIR\${HANDOFF}" /run ${REPORT_WAIT_MS} "$INSTDIR\${CLIENT}" /uninstallsucc'
    SetDetailsPrint both

    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "是否同时删除您在本机的${PRODUCT}设置和记录？" /SD IDNO IDNO KeepSettings
        SetShellVarContext current
        RMDir /r "${DATA_DIR}"
        RMDir "$APPDATA\Tovra游戏"
        SetShellVarContext all
    KeepSettings:

    Delete "$INSTDIR\${CLIENT}"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    ${GetParent} "$INSTDIR" $0
    RMDir "$0"
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\卸载${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    Delete "$DESKTOP\${PRODUCT}.lnk"
    DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
