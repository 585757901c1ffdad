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
  "Dodaj program candies do systemowej zmiennej PATH"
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
; each manual page under its name in its own language. The uninstaller's
; entry, which the template names Uninstall, is Odinstaluj in Polish.
!define candies_uninstall_pl "Odinstaluj"
LangString candies_uninstall ${LANG_ENGLISH} "Uninstall"
LangString candies_uninstall ${LANG_POLISH} "${candies_uninstall_pl}"
!macro candies_create_icons
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\candies.lnk" \
    "$SYSDIR\cmd.exe" '/k "$INSTDIR\bin\candies.exe"'
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\candies manual.lnk" \
    "$INSTDIR\candies.html"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\candies podręcznik.lnk" \
    "$INSTDIR\candies.pl.html"
  ; The name an earlier installer gave the Polish page, without its letter.
  Delete "$SMPROGRAMS\$STARTMENU_FOLDER\candies podrecznik.lnk"
!macroend

; Run by the uninstaller for each folder the Start menu entries may be in,
; once the entries under the vendor's key are gone, so that the key itself
; goes too. The entries go under each name an installer may have given
; them, whatever the language the uninstaller runs in.
!macro candies_delete_icons
  Delete "$SMPROGRAMS\$MUI_TEMP\candies.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\candies manual.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\candies podręcznik.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\candies podrecznik.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\${candies_uninstall_pl}.lnk"
  DeleteRegKey /ifempty SHCTX "${candies_vendor_key}"
!macroend

; The installer keeps no file's date, so that every build of a commit gives
; the same installer: CPack writes some of the files it takes, such as
; NSIS.InstallOptions.ini, at the time of the build. The installed files
; are dated when they are installed.
SetDateSave off

; Before the files are installed. A silent install chooses the PATH with
; /PATH=user (this user's PATH) or /PATH=all, as the page would.
!macro candies_preinstall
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
  WriteRegStr SHCTX "${candies_uninstall_key}" "QuietUninstallString" \
    '"$INSTDIR\Uninstall.exe" /S'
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
