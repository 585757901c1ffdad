# Packages, made by CPack from the install rules and the settings below, and
# the source tarball, made by git:
#   cmake --workflow --preset package         .deb and .rpm
#   cmake --workflow --preset mingw-package   Windows zip, NSIS installer, MSI
#   cmake --build build/package --target dist the source tarball
# With SOURCE_DATE_EPOCH set, each is the same to the byte in every build
# of a commit. packaging/release.sh makes them all, with their sums.

set(CANDIES_MAINTAINER "Candies Packager <packager@example.invalid>"
    CACHE STRING
    "Who maintains the packages, as Name <address>: a placeholder until the packager sets it")

# Included by the top level, so that the resource compiler is enabled where
# the program is defined.
set(packaging "${CMAKE_CURRENT_LIST_DIR}")
set(packaging_binary "${PROJECT_BINARY_DIR}/packaging")
# The synopsis is the manual page's NAME line, read from it for the packages;
# the project's DESCRIPTION, which Windows shows in the program's properties,
# is the same capitalised, and the configure stops where the two part.
file(STRINGS "${PROJECT_SOURCE_DIR}/candies.1" synopsis REGEX "^\\.Nd ")
string(REGEX REPLACE "^\\.Nd " "" synopsis "${synopsis}")
string(SUBSTRING "${PROJECT_DESCRIPTION}" 0 1 first)
string(SUBSTRING "${PROJECT_DESCRIPTION}" 1 -1 rest)
string(TOLOWER "${first}" first)
if(NOT synopsis STREQUAL "${first}${rest}")
  message(FATAL_ERROR "The project's DESCRIPTION is not candies.1's synopsis")
endif()

if(WIN32)
  # The version and names Windows shows in the program's properties; the
  # Polish synopsis is the Polish manual page's, with a capital as in
  # English.
  file(STRINGS "${PROJECT_SOURCE_DIR}/po/candies.pl.1" polish_description
       ENCODING UTF-8
       REGEX "^\\.Nd ")
  string(REGEX REPLACE "^\\.Nd +" "" polish_description "${polish_description}")
  if(NOT polish_description)
    message(FATAL_ERROR "po/candies.pl.1 has no .Nd line")
  endif()
  string(SUBSTRING "${polish_description}" 0 1 first)
  string(SUBSTRING "${polish_description}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(polish_description "${first}${rest}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${PROJECT_SOURCE_DIR}/po/candies.pl.1")
  enable_language(RC)
  configure_file("${packaging}/candies.rc.in" "${packaging_binary}/candies.rc"
                 @ONLY)
  target_sources(candies PRIVATE "${packaging_binary}/candies.rc")

  # What a Windows user reads beside the program, with Windows line ends:
  # their own README, the licence, and the manual page as HTML, since
  # Windows has no man; the README and the manual in Polish too, the
  # program's language. Both READMEs hold Polish letters (the English one in
  # the Polish manual's Start menu entry), so each starts with a UTF-8 byte
  # order mark: a Notepad older than Windows 10's of 2019 reads a text
  # without one in the Windows code page (1250 on a Polish Windows), and
  # garbles its letters; every Notepad of this century reads UTF-8 by that
  # mark.
  string(ASCII 239 187 191 utf8_bom)
  foreach(text packaging/README.txt:README.txt LICENSE:LICENSE.txt
               packaging/README.pl.txt:README.pl.txt)
    string(REPLACE ":" ";" text "${text}")
    list(GET text 0 from)
    list(GET text 1 to)
    file(READ "${PROJECT_SOURCE_DIR}/${from}" content)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${PROJECT_SOURCE_DIR}/${from}")
    string(REPLACE "\n" "\r\n" content "${content}")
    if(to MATCHES "^README" AND NOT content MATCHES "^${utf8_bom}")
      string(PREPEND content "${utf8_bom}")
    endif()
    file(WRITE "${packaging_binary}/${to}" "${content}")
    install(FILES "${packaging_binary}/${to}" DESTINATION .)
  endforeach()
  find_program(CANDIES_MANDOC mandoc)
  if(CANDIES_MANDOC)
    # The English page and its Polish translation, as installed elsewhere:
    # with the version; mandoc writes UTF-8 HTML.
    # mandoc heads every page of section 1 "General Commands Manual", and no
    # request of the page changes that; so the Polish page's header gets the
    # Polish name that po/pl.add gives groff, in the HTML that mandoc wrote.
    file(STRINGS "${PROJECT_SOURCE_DIR}/po/pl.add" volume
         REGEX "^\\.ds doc-volume " ENCODING UTF-8)
    string(REGEX REPLACE "^\\.ds doc-volume " "" volume "${volume}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${PROJECT_SOURCE_DIR}/po/pl.add")
    set(manuals "")
    foreach(page candies.1:candies.html candies.pl.1:candies.pl.html)
      string(REPLACE ":" ";" page "${page}")
      list(GET page 0 from)
      list(GET page 1 to)
      set(header "")
      if(to STREQUAL "candies.pl.html")
        set(header COMMAND sed -i "s/General Commands Manual/${volume}/"
                   "${packaging_binary}/${to}")
      endif()
      add_custom_command(OUTPUT "${packaging_binary}/${to}"
        COMMAND "${CANDIES_MANDOC}" -T html "${CANDIES_MANUALS}/${from}"
                > "${packaging_binary}/${to}"
        ${header}
        DEPENDS "${CANDIES_MANUALS}/${from}")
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

# Windows: a zip, a 64-bit NSIS installer that adds the program to
# Add/Remove Programs and the Start menu, and an MSI that does the same
# (windows-msi.cmake). A console program started from a
# shortcut closes its window as soon as it has written the result, so the
# shortcut opens a console that stays (cmd.exe /k) and runs it there; the
# manual's shortcut opens it in the browser.
if(WIN32)
  set(CPACK_GENERATOR ZIP NSIS64)
  set(CPACK_PACKAGE_FILE_NAME "candies-${PROJECT_VERSION}-win64")
  # The zip made again (zip.cmake), and the uninstaller's files sorted: the
  # same bytes from every build of a commit; and the MSI, from the zip's
  # staged tree.
  set(CPACK_POST_BUILD_SCRIPTS "${packaging}/zip.cmake"
                               "${packaging}/windows-msi.cmake")
  set(CPACK_PROJECT_CONFIG_FILE "${packaging}/windows-cpack.cmake")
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
# run, with Unicode strings; FileFunc for the options and the size. The
# rest is NSIS's own language, in installer.nsh: its texts in English and
# Polish, the Start menu, the Add/Remove entry and the PATH; that file is
# put into the script itself, where the hooks below call it.
set(uninstall_key
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\candies")
file(READ "${packaging}/installer.nsh" installer)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${packaging}/installer.nsh")
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" copyright REGEX "^Copyright ")
set(CPACK_NSIS_DEFINES "Target amd64-unicode
!include FileFunc.nsh
!define candies_uninstall_key \"${uninstall_key}\"
!define candies_vendor \"${CPACK_PACKAGE_VENDOR}\"
!define candies_vendor_key \"Software\\${CPACK_PACKAGE_VENDOR}\"
!define candies_version \"${PROJECT_VERSION}\"
!define candies_copyright \"${copyright}\"
!define candies_installer \"${CPACK_PACKAGE_FILE_NAME}.exe\"
${installer}")
# The page that offers to put bin on the PATH, off unless chosen. The
# uninstaller takes it off again.
set(CPACK_NSIS_MODIFY_PATH ON)
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "!insertmacro candies_preinstall")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "!insertmacro candies_install")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "!insertmacro candies_uninstall")
set(CPACK_NSIS_CREATE_ICONS_EXTRA "!insertmacro candies_create_icons")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "!insertmacro candies_delete_icons")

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
