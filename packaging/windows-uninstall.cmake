# Run by CPack before it writes the installer's script: a script it runs
# before each package once packaging/windows-cpack.cmake has added it. CPack
# lists the files the uninstaller deletes in the order the file system gives
# them, another on another file system; the same list sorted makes the same
# uninstaller, and so the same installer, from every build of a commit.
if(NOT CPACK_GENERATOR MATCHES "^NSIS")
  return()
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES FALSE
     RELATIVE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(SORT files)
# As CPack would write it, which it does only where it is not set.
set(CPACK_NSIS_DELETE_FILES "")
foreach(file IN LISTS files)
  string(REPLACE "/" "\\" file "${file}")
  string(APPEND CPACK_NSIS_DELETE_FILES "  Delete \"$INSTDIR\\${file}\"\n")
endforeach()
