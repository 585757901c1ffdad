# Run by CPack once it has made the .deb. CPack adds each folder's size as
# the filesystem gives it (4096 bytes on ext4, a few dozen on tmpfs) into the
# control file's Installed-Size, and gives the package's own members
# (debian-binary, control.tar.gz, data.tar.gz) the modes the umask leaves;
# so the same files would make another package on another filesystem or
# under another umask. dpkg-deb builds it again from what it holds, the
# control file's Installed-Size counted as dpkg-gencontrol counts it: each
# file's KiB, rounded up, and 1 for each folder.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb cannot take ${deb} apart")
  endif()
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${tree}"
       "${tree}/*")
  set(size 0)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^DEBIAN(/|$)")
      continue()
    elseif(IS_DIRECTORY "${tree}/${entry}")
      math(EXPR size "${size} + 1")
    else()
      file(SIZE "${tree}/${entry}" bytes)
      math(EXPR size "${size} + (${bytes} + 1023) / 1024")
    endif()
  endforeach()
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n"
                       "\nInstalled-Size: ${size}\n" control "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build
                          "${tree}" "${deb}"
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb cannot build ${deb} again")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
