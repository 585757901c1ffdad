# cmake -DMANIFEST=build/release/install_manifest.txt [-DOWN=FOLDER]
#       -P cmake/uninstall.cmake
# Removes every file the install wrote, as its manifest lists them (with
# DESTDIR before each, if it is set as it was for the install), then the
# folder that only this project makes, OWN under the install's prefix
# (share/doc/candies), once it is empty; nothing else.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (run "
                      "cmake --install first)")
endif()
file(STRINGS "${MANIFEST}" installed)
set(own "")
foreach(file IN LISTS installed)
  set(file "$ENV{DESTDIR}${file}")
  get_filename_component(folder "${file}" DIRECTORY)
  if(OWN AND folder MATCHES "/${OWN}$")
    set(own "${folder}")
  endif()
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      message(FATAL_ERROR "Cannot remove ${file}")
    endif()
  else()
    message(STATUS "Already gone: ${file}")
  endif()
endforeach()
file(GLOB left "${own}/*")
if(own AND IS_DIRECTORY "${own}" AND NOT left)
  message(STATUS "Removing ${own}")
  file(REMOVE_RECURSE "${own}")
endif()
