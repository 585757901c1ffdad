# Run by CPack after it has made each package and before it copies it out.
# CPack's own zip keeps each file's time in the builder's time zone, the
# builder's user and group, and the files in the order the file system
# lists them; so the Windows zip is made again from the same staged tree, as
# the web page's is: the files in one order, each at its staged time (the
# commit's, with SOURCE_DATE_EPOCH) taken in UTC, with no owner or other
# attributes of the machine that built it (zip -X), and no folder entries.
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
find_program(zip zip)
if(NOT zip)
  message(FATAL_ERROR "zip is missing: it makes the Windows zip")
endif()
# The staged tree is the zip's one folder, named as the package.
file(GLOB_RECURSE files LIST_DIRECTORIES FALSE
     RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}" "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT files)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE "${package}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0
            "${zip}" -q -X -D -9 "${package}" -- ${files}
    WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "zip cannot make ${package}")
  endif()
endforeach()
