# Packages, made by CPack from the install rules and the settings below, and
# the source tarball, made by git:
#   cmake --workflow --preset package         .deb and .rpm
#   cmake --workflow --preset mingw-package   Windows zip and NSIS installer
#   cmake --build build/package --target dist the source tarball
# With SOURCE_DATE_EPOCH set, each but the installer is the same to the byte
# in every build. packaging/release.sh makes them all, with their sums.

set(CANDIES_MAINTAINER "Candies Packager <packager@example.invalid>"
    CACHE STRING
    "Who maintains the packages, as Name <address>: a placeholder until the packager sets it")

# Included by the top level, so that the resource compiler is enabled where
# the program is defined.
set(packaging "${CMAKE_CURRENT_LIST_DIR}")
set(packaging_binary "${PROJECT_BINARY_DIR}/packaging")
# One synopsis everywhere: the manual page's, the packages', the program's
# properties on Windows.
set(synopsis "share mum's candies among the pupils of a class")

if(WIN32)
  # The version and names Windows shows in the program's properties.
  enable_language(RC)
  configure_file("${packaging}/candies.rc.in" "${packaging_binary}/candies.rc"
                 @ONLY)
  target_sources(candies PRIVATE "${packaging_binary}/candies.rc")

  # What a Windows user reads beside the program, with Windows line ends:
  # their own README, the licence, and the manual page as HTML, since
  # Windows has no man; the README and the manual in Polish too, the
  # program's language.
  foreach(text packaging/README.txt:README.txt LICENSE:LICENSE.txt
               packaging/README.pl.txt:README.pl.txt)
    string(REPLACE ":" ";" text "${text}")
    list(GET text 0 from)
    list(GET text 1 to)
    file(READ "${PROJECT_SOURCE_DIR}/${from}" content)
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE "${packaging_binary}/${to}" "${content}")
    install(FILES "${packaging_binary}/${to}" DESTINATION .)
  endforeach()
  find_program(CANDIES_MANDOC mandoc)
  if(CANDIES_MANDOC)
    # The English page and its Polish translation; mandoc writes UTF-8 HTML.
    set(manuals "")
    foreach(page candies.1:candies.html
                 po/candies.pl.1:candies.pl.html)
      string(REPLACE ":" ";" page "${page}")
      list(GET page 0 from)
      list(GET page 1 to)
      add_custom_command(OUTPUT "${packaging_binary}/${to}"
        COMMAND "${CANDIES_MANDOC}" -T html "${PROJECT_SOURCE_DIR}/${from}"
                > "${packaging_binary}/${to}"
        DEPENDS "${PROJECT_SOURCE_DIR}/${from}")
      list(APPEND manuals "${packaging_binary}/${to}")
    endforeach()
    add_custom_target(candies_manual ALL DEPENDS ${manuals})
    install(FILES ${manuals} DESTINATION .)
  else()
    message(WARNING "No mandoc: the Windows packages go without the manual")
  endif()
endif()

set(CPACK_PACKAGE_NAME candies)
set(CPACK_PACKAGE_VENDOR "the candies authors")
set(CPACK_PACKAGE_CONTACT "${CANDIES_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${synopsis}")
set(CPACK_PACKAGE_DESCRIPTION
  "Mum has bought some candies. They are shared out in equal portions among
the pupils of a class, all but one pupil, Pimek, who keeps whatever cannot
be shared evenly. candies asks for the number of candies and for the number
of pupils, prints each classmate's portion and Pimek's remainder, and
exits. The dialogue is Polish, in plain 7-bit ASCII.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
# Installed where the package says, at /usr: neither package can be moved.
set(CPACK_PACKAGE_RELOCATABLE OFF)

# Revision 0~upstream1 of the upstream version, which sorts before 0 and 1:
# a distribution's own package of the same version supersedes this one.
# (Debian's lintian rejects a revision of 0 itself.)
set(revision 0~upstream1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${revision}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The .deb made again by dpkg-deb, the same bytes on any filesystem and under
# any umask (deb.cmake says why).
set(CPACK_POST_BUILD_SCRIPTS "${packaging}/deb.cmake")

# RPM: candies-VERSION-REVISION.ARCH.rpm, its changelog made from NEWS.md.
include("${packaging}/changelog.cmake")
candies_changelog(rpm_changelog "${PROJECT_SOURCE_DIR}/NEWS.md"
                  "${CANDIES_MAINTAINER}" rpm ${revision})
file(WRITE "${packaging_binary}/rpm-changelog" "${rpm_changelog}")
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE "${revision}")
# RPM's summary is a capitalised phrase that does not repeat the name.
string(SUBSTRING "${synopsis}" 0 1 first)
string(SUBSTRING "${synopsis}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(CPACK_RPM_PACKAGE_SUMMARY "${first}${rest}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_CHANGELOG_FILE "${packaging_binary}/rpm-changelog")
# The build time, the files' times and the build host from SOURCE_DATE_EPOCH
# and not from the machine, so that two builds give the same package.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CANDIES_MAINTAINER}
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible")
set(CPACK_RPM_PACKAGE_AUTOREQPROV ON)
# The folders every system has already; the package owns only its own.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1 /usr/share/doc
    /usr/share/man/pl /usr/share/man/pl/man1)
# The Polish page is marked as Polish, so that a system installing only some
# languages' files (%_install_langs) can leave it out; the licence as the
# licence, which an install without the documentation (--excludedocs) keeps.
set(CPACK_RPM_USER_FILELIST "%lang(pl) /usr/share/man/pl/man1/candies.1.gz"
    "%license /usr/share/doc/candies/LICENSE")

# Windows: a zip, and a 64-bit NSIS installer that adds the program to
# Add/Remove Programs and the Start menu. A console program started from a
# shortcut closes its window as soon as it has written the result, so the
# shortcut opens a console that stays (cmd.exe /k) and runs it there; the
# manual's shortcut opens it in the browser.
if(WIN32)
  set(CPACK_GENERATOR ZIP NSIS64)
  set(CPACK_PACKAGE_FILE_NAME "candies-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR DEB RPM)
endif()
set(CPACK_PACKAGE_INSTALL_DIRECTORY candies)
set(CPACK_NSIS_PACKAGE_NAME candies)
# Settings and winget show the name, and the version beside it.
set(CPACK_NSIS_DISPLAY_NAME candies)
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\candies.exe")
set(CPACK_NSIS_CONTACT "${CANDIES_MAINTAINER}")
# A 64-bit installer, which needs no 32-bit Windows (nor a 32-bit Wine) to
# run, with Unicode strings; FileFunc for the options and the size below.
set(CPACK_NSIS_DEFINES "Target amd64-unicode
  !include FileFunc.nsh")
# The page that offers to put bin on the PATH, off unless chosen; a silent
# install chooses with /PATH=user (this user's PATH) or /PATH=all. The
# uninstaller takes it off again.
set(CPACK_NSIS_MODIFY_PATH ON)
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "
  \${GetParameters} $R0
  \${GetOptions} $R0 '/PATH=' $R1
  StrCmp $R1 'user' 0 candies_path_not_user
    !insertmacro MUI_INSTALLOPTIONS_WRITE 'NSIS.InstallOptions.ini' 'Field 2' 'State' '0'
    !insertmacro MUI_INSTALLOPTIONS_WRITE 'NSIS.InstallOptions.ini' 'Field 4' 'State' '1'
  candies_path_not_user:
  StrCmp $R1 'all' 0 candies_path_not_all
    !insertmacro MUI_INSTALLOPTIONS_WRITE 'NSIS.InstallOptions.ini' 'Field 2' 'State' '0'
    !insertmacro MUI_INSTALLOPTIONS_WRITE 'NSIS.InstallOptions.ini' 'Field 3' 'State' '1'
  candies_path_not_all:")
# The Add/Remove entry as Windows reads it: where the program is, its size
# in KiB, and the two flags as numbers.
set(uninstall_key
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\candies")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  WriteRegStr SHCTX '${uninstall_key}' 'InstallLocation' '$INSTDIR'
  WriteRegDWORD SHCTX '${uninstall_key}' 'NoModify' 1
  WriteRegDWORD SHCTX '${uninstall_key}' 'NoRepair' 1
  \${GetSize} '$INSTDIR' '/S=0K' $0 $1 $2
  WriteRegDWORD SHCTX '${uninstall_key}' 'EstimatedSize' $0")
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\candies.lnk' '$SYSDIR\\cmd.exe' '/k \"$INSTDIR\\bin\\candies.exe\"'
  CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\candies manual.lnk' '$INSTDIR\\candies.html'
  CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\candies podrecznik.lnk' '$INSTDIR\\candies.pl.html'")
# Run by the uninstaller once the entries under the vendor's key are gone,
# so that the key itself goes too.
set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\$MUI_TEMP\\candies.lnk'
  Delete '$SMPROGRAMS\\$MUI_TEMP\\candies manual.lnk'
  Delete '$SMPROGRAMS\\$MUI_TEMP\\candies podrecznik.lnk'
  DeleteRegKey /ifempty SHCTX 'Software\\${CPACK_PACKAGE_VENDOR}'")

# A gzipped manual page, a program without the compiler's notes, and what
# Debian Policy asks of the files.
set(CPACK_PRE_BUILD_SCRIPTS "${packaging}/staged-tree.cmake")
# CPack hands its scripts only the variables named CPACK_*.
set(CPACK_CANDIES_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_CANDIES_REVISION "${revision}")
set(CPACK_CANDIES_OBJCOPY "${CMAKE_OBJCOPY}")
# The values above reach CPack as they stand, quotes and backslashes too.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

# The source as released: exactly what git tracks at this commit, under one
# folder, each file dated by the commit. git archive writes the same bytes
# from any clone of the commit, on any filesystem.
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  set(tarball "${PROJECT_BINARY_DIR}/candies-${PROJECT_VERSION}.tar.gz")
  add_custom_target(dist
    COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" archive
            --format=tar.gz "--prefix=candies-${PROJECT_VERSION}/"
            "--output=${tarball}" HEAD
    COMMENT "candies-${PROJECT_VERSION}.tar.gz: the source at HEAD"
    VERBATIM)
endif()
