; The Windows setup program, made by scripts/build-windows with Debian's NSIS (makensis):
;   makensis -DVERSION=0.1.0 -DFILES=files.nsh -DREMOVE=remove.nsh -DOUTFILE=setup.exe pingarnya.nsi
; FILES puts the program's folder in place (File lines that scripts/build-windows writes from the
; zip's folder, less config.ini: a copy without it is an installed one, which keeps its list and
; log in %APPDATA%\Pingarnya), REMOVE deletes exactly those files again.
;
; An administrator installs for the machine, into Program Files; anyone else for themselves,
; into %LOCALAPPDATA%\Programs. /S installs and uninstalls silently. The uninstaller leaves the
; user's files in %APPDATA%\Pingarnya (the host list, the settings, the log).
; A 64-bit setup program, like the program it installs (and run by 64-bit Wine alone).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel highest
!include LogicLib.nsh
!include x64.nsh

!define NAME "Пингарня"
!define PUBLISHER "Пингарня developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pingarnya"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Pingarnya"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var Machine ; 1 when installed for every user of the machine

Function .onInit
  SetRegView 64
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $Machine 1
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\Pingarnya"
  ${Else}
    StrCpy $Machine 0
    SetShellVarContext current
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Pingarnya"
  ${EndIf}
FunctionEnd

Section "Pingarnya"
  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${NAME}"
  CreateShortCut "$SMPROGRAMS\${NAME}\${NAME}.lnk" "$INSTDIR\pingarnya.exe"
  ; The folder the outage report reads: the log of this user's copy.
  CreateShortCut "$SMPROGRAMS\${NAME}\${NAME} log and report folder.lnk" "$WINDIR\explorer.exe" \
      "shell:AppData\Pingarnya"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pingarnya.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
  ; Installed for the machine when the machine's entry names this folder.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; The program's folder goes last: its absence is the one sign that the whole uninstall is
; over, for a person looking at Program Files and for whatever waits on it.
Section "Uninstall"
  Delete "$SMPROGRAMS\${NAME}\${NAME}.lnk"
  Delete "$SMPROGRAMS\${NAME}\${NAME} log and report folder.lnk"
  RMDir "$SMPROGRAMS\${NAME}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  !include "${REMOVE}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
