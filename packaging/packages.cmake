# Packages, made by CPack from the install rules and the settings below:
#   cmake --workflow --preset package         .deb, .rpm and the source tarball
#   cmake --workflow --preset mingw-package   Windows zip and NSIS installer
# With SOURCE_DATE_EPOCH set, each is the same to the byte in every build.

set(CANDIES_MAINTAINER "Candies Packager <packager@example.invalid>"
    CACHE STRING
    "Who maintains the packages, as Name <address>: a placeholder until the packager sets it")

# Included by the top level, so that the resource compiler is enabled where
# the program is defined.
set(packaging "${CMAKE_CURRENT_LIST_DIR}")
set(packaging_binary "${PROJECT_BINARY_DIR}/packaging")

if(WIN32)
  # The version and names Windows shows in the program's properties.
  enable_language(RC)
  configure_file("${packaging}/candies.rc.in" "${packaging_binary}/candies.rc"
                 @ONLY)
  target_sources(candies PRIVATE "${packaging_binary}/candies.rc")

  # What a Windows user reads beside the program, with Windows line ends, and
  # the notice of winpthreads, which the static program contains.
  foreach(text README.md:README.txt LICENSE:LICENSE.txt
               packaging/winpthreads.txt:winpthreads-LICENSE.txt)
    string(REPLACE ":" ";" text "${text}")
    list(GET text 0 from)
    list(GET text 1 to)
    file(READ "${PROJECT_SOURCE_DIR}/${from}" content)
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE "${packaging_binary}/${to}" "${content}")
    install(FILES "${packaging_binary}/${to}" DESTINATION .)
  endforeach()
endif()

set(CPACK_PACKAGE_NAME candies)
set(CPACK_PACKAGE_VENDOR "the candies authors")
set(CPACK_PACKAGE_CONTACT "${CANDIES_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "share mum's candies among the pupils of a class")
set(CPACK_PACKAGE_DESCRIPTION
  "Mum has bought some candies. They are shared out in equal portions among
the pupils of a class, all but one pupil, Pimek, who keeps whatever cannot
be shared evenly. candies asks for the number of candies and for the number
of pupils, prints each classmate's portion and Pimek's remainder, and
exits. The dialogue is Polish, in plain 7-bit ASCII.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# Debian: the name Debian gives the file, candies_VERSION-1_ARCH.deb, and a
# Depends computed from what the program links. Both packages install under
# /usr, CPack's default for them.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# RPM: candies-VERSION-1.ARCH.rpm, its changelog made from NEWS.md.
include("${packaging}/changelog.cmake")
candies_changelog(rpm_changelog "${PROJECT_SOURCE_DIR}/NEWS.md"
                  "${CANDIES_MAINTAINER}" rpm)
file(WRITE "${packaging_binary}/rpm-changelog" "${rpm_changelog}")
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
# RPM's summary is a capitalised phrase that does not repeat the name.
set(CPACK_RPM_PACKAGE_SUMMARY "Share mum's sweets among the pupils of a class")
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
    /usr/share/man /usr/share/man/man1 /usr/share/doc)

# The source as released: what git tracks, without a build or git's own.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "candies-${PROJECT_VERSION}")
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build/")

# Windows: a zip, and a 64-bit NSIS installer that adds the program to
# Add/Remove Programs and a Start-menu shortcut. A console program started
# from a shortcut closes its window as soon as it has written the result, so
# the shortcut opens a console that stays (cmd.exe /k) and runs it there.
if(WIN32)
  set(CPACK_GENERATOR ZIP NSIS64)
  set(CPACK_PACKAGE_FILE_NAME "candies-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR DEB RPM)
endif()
set(CPACK_PACKAGE_INSTALL_DIRECTORY candies)
set(CPACK_NSIS_PACKAGE_NAME candies)
set(CPACK_NSIS_DISPLAY_NAME "candies ${PROJECT_VERSION}")
set(CPACK_NSIS_CONTACT "${CANDIES_MAINTAINER}")
# A 64-bit installer, which needs no 32-bit Windows (nor a 32-bit Wine) to
# run, with Unicode strings.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\candies.lnk' '$SYSDIR\\cmd.exe' '/k \"$INSTDIR\\bin\\candies.exe\"'")
# Run by the uninstaller once the entries under the vendor's key are gone,
# so that the key itself goes too.
set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\$MUI_TEMP\\candies.lnk'
DeleteRegKey /ifempty SHCTX 'Software\\${CPACK_PACKAGE_VENDOR}'")

# A gzipped manual page, and what Debian Policy asks of the files.
set(CPACK_PRE_BUILD_SCRIPTS "${packaging}/staged-tree.cmake")
# CPack hands its scripts only the variables named CPACK_*.
set(CPACK_CANDIES_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
# The values above reach CPack as they stand, quotes and backslashes too.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
