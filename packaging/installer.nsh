; The installer's own part of CPack's NSIS script: packages.cmake puts this
; file where CPack's template takes CPACK_NSIS_DEFINES, after Modern UI is
; included and before its pages and languages, and calls the macros below
; from the template's other hooks.

; The installer's texts in English, and in Polish on a Polish Windows. Every
; other language takes the English, the first language the template loads,
; as meant: NSIS is told not to warn of each string that each of them
; lacks. The template loads the languages after this hook, so the numbers
; that loading them defines are given here.
!define /ifndef LANG_ENGLISH 1033
!define /ifndef LANG_POLISH 1045
!pragma warning disable 6040

; The page that offers to put candies on the PATH. CPack writes its texts in
; English into NSIS.InstallOptions.ini and its title into the template, and
; offers no hook in the page; so MUI_INSTALLOPTIONS_DISPLAY, with which the
; template shows it and which nothing else uses, first sets them again in
; the user's language. (A template of our own would copy CPack's thousand
; lines, and lose what later CMakes mend in them, for these few.)
LangString candies_options_title ${LANG_ENGLISH} "Install Options"
LangString candies_options_title ${LANG_POLISH} "Opcje instalacji"
LangString candies_options_subtitle ${LANG_ENGLISH} \
  "Choose options for installing candies"
LangString candies_options_subtitle ${LANG_POLISH} \
  "Wybierz opcje instalacji programu candies"
LangString candies_path_note ${LANG_ENGLISH} \
  "By default candies does not add its directory to the system PATH."
LangString candies_path_note ${LANG_POLISH} \
  "Domyślnie program candies nie dodaje swojego folderu do zmiennej środowiskowej PATH."
LangString candies_path_none ${LANG_ENGLISH} \
  "Do not add candies to the system PATH"
LangString candies_path_none ${LANG_POLISH} \
  "Nie dodawaj programu candies do zmiennej PATH"
LangString candies_path_all ${LANG_ENGLISH} \
  "Add candies to the system PATH for all users"
LangString candies_path_all ${LANG_POLISH} \
  "Dodaj program candies do zmiennej PATH wszystkich użytkowników"
LangString candies_path_user ${LANG_ENGLISH} \
  "Add candies to the system PATH for current user"
LangString candies_path_user ${LANG_POLISH} \
  "Dodaj program candies do zmiennej PATH bieżącego użytkownika"
!macroundef MUI_INSTALLOPTIONS_DISPLAY
!macro MUI_INSTALLOPTIONS_DISPLAY FILE
  !insertmacro MUI_HEADER_TEXT "$(candies_options_title)" \
    "$(candies_options_subtitle)"
  !insertmacro INSTALLOPTIONS_WRITE "${FILE}" "Field 1" "Text" \
    "$(candies_path_note)"
  !insertmacro INSTALLOPTIONS_WRITE "${FILE}" "Field 2" "Text" \
    "$(candies_path_none)"
  !insertmacro INSTALLOPTIONS_WRITE "${FILE}" "Field 3" "Text" \
    "$(candies_path_all)"
  !insertmacro INSTALLOPTIONS_WRITE "${FILE}" "Field 4" "Text" \
    "$(candies_path_user)"
  ; The fifth field offers a desktop icon, which CPack makes only for the
  ; programs of CPACK_CREATE_DESKTOP_LINKS: none here, so it is not shown.
  !insertmacro INSTALLOPTIONS_WRITE "${FILE}" "Settings" "NumFields" "4"
  !insertmacro INSTALLOPTIONS_DISPLAY "${FILE}"
!macroend

; The Start menu: the program in a console that stays open when it has
; written the result (a console program's own window closes at once), and
; each manual page under its name in its own language: the Polish one is
; "instrukcja", since to a pupil a "podręcznik" is a school book (po/po4a.cfg
; keeps that word out of the page). The uninstaller's
; entry, which the template names Uninstall, is Odinstaluj in Polish.
!define candies_uninstall_pl "Odinstaluj"
LangString candies_uninstall ${LANG_ENGLISH} "Uninstall"
LangString candies_uninstall ${LANG_POLISH} "${candies_uninstall_pl}"
!macro candies_create_icons
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\candies.lnk" \
    "$SYSDIR\cmd.exe" '/k "$INSTDIR\bin\candies.exe"'
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\candies manual.lnk" \
    "$INSTDIR\candies.html"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\candies instrukcja.lnk" \
    "$INSTDIR\candies.pl.html"
  ; The names earlier installers gave the Polish page.
  Delete "$SMPROGRAMS\$STARTMENU_FOLDER\candies podręcznik.lnk"
  Delete "$SMPROGRAMS\$STARTMENU_FOLDER\candies podrecznik.lnk"
!macroend

; Run by the uninstaller for each folder the Start menu entries may be in,
; once the entries under the vendor's key are gone, so that the key itself
; goes too. The entries go under each name an installer may have given
; them, whatever the language the uninstaller runs in.
!macro candies_delete_icons
  Delete "$SMPROGRAMS\$MUI_TEMP\candies.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\candies manual.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\candies instrukcja.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\candies podręcznik.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\candies podrecznik.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\${candies_uninstall_pl}.lnk"
  DeleteRegKey /ifempty SHCTX "${candies_vendor_key}"
!macroend

; The installer's own properties, as candies.exe has them: its version, and
; its names in US English and in Polish, so that an inventory can tell one
; installer from another.
VIProductVersion "${candies_version}.0"
VIFileVersion "${candies_version}.0"
!macro candies_version_block LANG DESCRIPTION LICENCE
  VIAddVersionKey /LANG=${LANG} "ProductName" "candies"
  VIAddVersionKey /LANG=${LANG} "CompanyName" "${candies_vendor}"
  VIAddVersionKey /LANG=${LANG} "FileDescription" "${DESCRIPTION}"
  VIAddVersionKey /LANG=${LANG} "FileVersion" "${candies_version}"
  VIAddVersionKey /LANG=${LANG} "ProductVersion" "${candies_version}"
  VIAddVersionKey /LANG=${LANG} "LegalCopyright" "${candies_copyright}, ${LICENCE}"
  VIAddVersionKey /LANG=${LANG} "OriginalFilename" "${candies_installer}"
!macroend
!insertmacro candies_version_block ${LANG_ENGLISH} "candies installer" \
  "MIT licence"
!insertmacro candies_version_block ${LANG_POLISH} \
  "Instalator programu candies" "licencja MIT"

; Where a command line's /D= is not NSIS's own (not the last, or quoted), or
; names no folder NSIS can use (not a whole path), NSIS ignores it and
; installs into the default folder. Instead the install fails, with a
; message and exit status 2, before anything is written. A silent install
; shows no window: the message goes to the console it was started from.
LangString candies_bad_folder ${LANG_ENGLISH} \
  "The folder to install into is given as /D=FOLDER, last and without quotes, FOLDER a whole path such as C:\candies"
LangString candies_bad_folder ${LANG_POLISH} \
  "Folder instalacji podaje się jako /D=FOLDER, jako ostatni parametr, bez cudzysłowów, a FOLDER to pełna ścieżka, np. C:\candies"
Function candies_fail
  Exch $0
  System::Call 'kernel32::AttachConsole(i -1)'
  System::Call 'kernel32::GetStdHandle(i -12) p .r1'
  StrCmp $1 0 candies_fail_written
    StrCpy $0 "$0$\r$\n"
    StrLen $2 $0
    System::Call 'kernel32::WriteConsoleW(p r1, w r0, i r2, *i .r3, p 0) i .r3'
    StrCmp $3 0 0 candies_fail_written
    ; Not a console but a file or a pipe: the text in UTF-8.
    System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r0, i r2, p 0, i 0, p 0, p 0) i .r3'
    System::Alloc $3
    Pop $4
    System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r0, i r2, p r4, i r3, p 0, p 0)'
    System::Call 'kernel32::WriteFile(p r1, p r4, i r3, *i .r2, p 0)'
    System::Free $4
  candies_fail_written:
  MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
  SetErrorLevel 2
  Quit
FunctionEnd
Function candies_check_folder
  ; NSIS takes /D= off its own copy of the command line, and ignores a
  ; folder it cannot use: the process's own copy still has it.
  System::Call 'kernel32::GetCommandLineW() w .R0'
  ; The template's StrStr: what follows the first /D=, or nothing.
  Push $R0
  Push "/D="
  Call StrStr
  Pop $R1
  StrCmp $R1 "" candies_folder_checked
  StrCpy $R1 $R1 "" 3
  StrCpy $R2 $R1 1 -1
  StrCmp $R2 "\" 0 +2
    StrCpy $R1 $R1 -1
  StrCmp $R1 $INSTDIR candies_folder_checked
    Push "$(candies_bad_folder)"
    Call candies_fail
  candies_folder_checked:
FunctionEnd
; MUI_INSTALLOPTIONS_EXTRACT is what the template's .onInit does last, once
; it has settled the folder, and nothing else uses it; as with the page
; above, it checks the folder first.
!macroundef MUI_INSTALLOPTIONS_EXTRACT
!macro MUI_INSTALLOPTIONS_EXTRACT FILE
  Call candies_check_folder
  !insertmacro INSTALLOPTIONS_EXTRACT "${FILE}"
!macroend

; The installer keeps no file's date, so that every build of a commit gives
; the same installer: CPack writes some of the files it takes, such as
; NSIS.InstallOptions.ini, at the time of the build. The installed files
; are dated when they are installed.
SetDateSave off

; An earlier install, wherever it is (its Add/Remove entry says), is removed
; by its own uninstaller before the files go in, so that one copy and one
; entry are left, in this install's folder. The uninstaller runs from a copy
; in the installer's own temporary folder, which goes when the installer
; ends, and in place (_?=): it can then delete itself, and the installer
; waits for it.
LangString candies_old_failed ${LANG_ENGLISH} \
  "The earlier candies could not be uninstalled:"
LangString candies_old_failed ${LANG_POLISH} \
  "Nie udało się odinstalować wcześniejszej wersji programu candies:"
!macro candies_remove_earlier
  ReadRegStr $R2 SHCTX "${candies_uninstall_key}" "UninstallString"
  StrCmp $R2 "" candies_no_earlier
  ; "FOLDER\Uninstall.exe", as the template writes it (an older CMake's
  ; without the quotes).
  StrCpy $R3 $R2 1
  StrCmp $R3 '"' 0 +2
    StrCpy $R2 $R2 -1 1
  ${GetParent} $R2 $R3
  IfFileExists $R2 0 candies_no_earlier
  InitPluginsDir
  CopyFiles /SILENT $R2 "$PLUGINSDIR\earlier-uninstall.exe"
  ClearErrors
  ExecWait '"$PLUGINSDIR\earlier-uninstall.exe" /S _?=$R3' $R4
  IfErrors candies_earlier_failed
  StrCmp $R4 0 candies_earlier_gone
  candies_earlier_failed:
    Push "$(candies_old_failed) $R2"
    Call candies_fail
  candies_earlier_gone:
  Delete "$PLUGINSDIR\earlier-uninstall.exe"
  ; Its folder went with it where it was this one.
  SetOutPath "$INSTDIR"
  candies_no_earlier:
!macroend

; Before the files are installed. A silent install chooses the PATH with
; /PATH=user (this user's PATH) or /PATH=all, as the page would.
!macro candies_preinstall
  !insertmacro candies_remove_earlier
  ${GetParameters} $R0
  ${GetOptions} $R0 "/PATH=" $R1
  StrCmp $R1 "user" 0 candies_path_not_user
    !insertmacro MUI_INSTALLOPTIONS_WRITE "NSIS.InstallOptions.ini" \
      "Field 2" "State" "0"
    !insertmacro MUI_INSTALLOPTIONS_WRITE "NSIS.InstallOptions.ini" \
      "Field 4" "State" "1"
  candies_path_not_user:
  StrCmp $R1 "all" 0 candies_path_not_all
    !insertmacro MUI_INSTALLOPTIONS_WRITE "NSIS.InstallOptions.ini" \
      "Field 2" "State" "0"
    !insertmacro MUI_INSTALLOPTIONS_WRITE "NSIS.InstallOptions.ini" \
      "Field 3" "State" "1"
  candies_path_not_all:
!macroend

; Once the files, the Start menu and the template's part of the Add/Remove
; entry are written, and before the template puts bin on the PATH.
!macro candies_install
  ; The Add/Remove entry as Windows reads it: where the program is, how to
  ; remove it without a question (as winget does), the two flags as
  ; numbers, and its size in KiB.
  WriteRegStr SHCTX "${candies_uninstall_key}" "InstallLocation" "$INSTDIR"
  ; The quiet uninstall returns once everything is gone: a deployment tool
  ; waits for it and then looks. Uninstall.exe alone cannot: it starts a
  ; copy of itself in %TEMP%, which removes the files, and returns at once;
  ; and run in place (_?=) it cannot delete the file it runs from. So the
  ; console waits for it in place, then deletes it and the folder, and
  ; returns the first failure's status.
  WriteRegStr SHCTX "${candies_uninstall_key}" "QuietUninstallString" \
    '"$SYSDIR\cmd.exe" /d /c start "" /wait "$INSTDIR\Uninstall.exe" /S _?=$INSTDIR&& del "$INSTDIR\Uninstall.exe"&& rd "$INSTDIR"'
  WriteRegDWORD SHCTX "${candies_uninstall_key}" "NoModify" 1
  WriteRegDWORD SHCTX "${candies_uninstall_key}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${candies_uninstall_key}" "EstimatedSize" $0

  StrCmp "$(candies_uninstall)" "Uninstall" candies_uninstall_named
  IfFileExists "$SMPROGRAMS\$STARTMENU_FOLDER\Uninstall.lnk" 0 \
    candies_uninstall_named
    Rename "$SMPROGRAMS\$STARTMENU_FOLDER\Uninstall.lnk" \
      "$SMPROGRAMS\$STARTMENU_FOLDER\$(candies_uninstall).lnk"
  candies_uninstall_named:

  ; Whether the PATH that bin goes on is a value this installer makes: the
  ; uninstaller then takes the value away again once bin is off it and it
  ; is left empty, where the template would leave an empty value behind.
  StrCmp $DO_NOT_ADD_TO_PATH "1" candies_path_recorded
  ClearErrors
  StrCmp $ADD_TO_PATH_ALL_USERS "1" 0 candies_path_of_user
    ReadRegStr $0 ${NT_all_env} "PATH"
    Goto candies_path_read
  candies_path_of_user:
    ReadRegStr $0 ${NT_current_env} "PATH"
  candies_path_read:
  IfErrors 0 candies_path_recorded
    WriteRegDWORD SHCTX "${candies_uninstall_key}" "CandiesMadePath" 1
  candies_path_recorded:
!macroend

; Before the uninstaller removes the files and the Add/Remove entry. When
; the installer made the PATH value, bin comes off it here, and the value
; goes if nothing else is on it; the template's own removal at the end
; then finds nothing to do.
!macro candies_uninstall
  ReadRegDWORD $0 SHCTX "${candies_uninstall_key}" "CandiesMadePath"
  StrCmp $0 "1" 0 candies_path_kept
    Push "$INSTDIR\bin"
    Call un.RemoveFromPath
    StrCmp $ADD_TO_PATH_ALL_USERS "1" candies_path_of_all
      ReadRegStr $0 ${NT_current_env} "PATH"
      StrCmp $0 "" 0 candies_path_kept
      DeleteRegValue ${NT_current_env} "PATH"
      Goto candies_path_gone
    candies_path_of_all:
      ReadRegStr $0 ${NT_all_env} "PATH"
      StrCmp $0 "" 0 candies_path_kept
      DeleteRegValue ${NT_all_env} "PATH"
    candies_path_gone:
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" \
      /TIMEOUT=5000
  candies_path_kept:
!macroend
