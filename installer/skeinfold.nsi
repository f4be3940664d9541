; The Skeinfold installer. Installs the program and its application page for the current
; user, without administrator rights. Upgrades keep the user's notebooks and settings.
;
; The program's update runs it as: Skeinfold-Setup.exe /S /RELAUNCH /D=<folder>
; (silent; stop the running program first; start the new one afterwards).
;
; makensis -DSOURCE=<folder with Skeinfold.exe and App Files> -DOUTFILE=<setup.exe> skeinfold.nsi

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh

!define APP_NAME "Skeinfold"
!define APP_ID "Skeinfold.App"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Skeinfold"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Skeinfold"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Stops a running Skeinfold from this folder and waits for it to end, so its files can be
; replaced or removed.
!macro StopRunning
  ${If} ${FileExists} "$INSTDIR\Skeinfold.exe"
    nsExec::Exec '"$INSTDIR\Skeinfold.exe" stop'
    Pop $0
  ${EndIf}
!macroend

; The Start-menu shortcut, carrying the program's taskbar identity so that its windows
; and the shortcut share one taskbar button.
Function MakeShortcut
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r0 ""
  ${If} $0 P<> 0
    ${IShellLink::SetPath} $0 '("$INSTDIR\Skeinfold.exe").r1'
    ${IShellLink::SetWorkingDirectory} $0 '("$INSTDIR").r2'
    ${IShellLink::SetIconLocation} $0 '("$INSTDIR\Skeinfold.exe",0).r3'
    ${IUnknown::QueryInterface} $0 '("${IID_IPropertyStore}",.r1)'
    ${If} $1 P<> 0
      ; The key, the string, and the value that points at the string.
      System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r2'
      System::Call '*(&w64 "${APP_ID}")p.r4'
      System::Call '*${SYSSTRUCT_PROPVARIANT}(${VT_LPWSTR},,r4)p.r3'
      ${IPropertyStore::SetValue} $1 '($2,$3)'
      ${IPropertyStore::Commit} $1 ""
      System::Free $2
      System::Free $3
      System::Free $4
      ${IUnknown::Release} $1 ""
    ${EndIf}
    ${IUnknown::QueryInterface} $0 '("${IID_IPersistFile}",.r1)'
    ${If} $1 P<> 0
      ${IPersistFile::Save} $1 '("$SMPROGRAMS\Skeinfold.lnk",1)'
      ${IUnknown::Release} $1 ""
    ${EndIf}
    ${IUnknown::Release} $0 ""
  ${EndIf}
FunctionEnd

Section "Skeinfold"
  !insertmacro StopRunning

  SetOutPath "$INSTDIR"
  File "${SOURCE}\Skeinfold.exe"
  ; Only the program's own files: settings, password and log in App Files stay as they are.
  SetOutPath "$INSTDIR\App Files"
  File "${SOURCE}\App Files\Skeinfold.html"
  File "${SOURCE}\App Files\skeinfold.png"
  CreateDirectory "$INSTDIR\Notebooks"

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Skeinfold.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call MakeShortcut

  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/RELAUNCH" $R1
  ${IfNot} ${Errors}
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\Skeinfold.exe"'
  ${EndIf}
SectionEnd

Section "Uninstall"
  !insertmacro StopRunning
  Delete "$INSTDIR\Skeinfold.exe"
  Delete "$INSTDIR\App Files\Skeinfold.html"
  Delete "$INSTDIR\App Files\skeinfold.png"
  Delete "$SMPROGRAMS\Skeinfold.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\Uninstall.exe"
  ; The notebooks, and the settings the user may still want, stay; the folders go only
  ; when nothing is left in them.
  RMDir "$INSTDIR\App Files"
  RMDir "$INSTDIR\Notebooks"
  RMDir "$INSTDIR"
SectionEnd
