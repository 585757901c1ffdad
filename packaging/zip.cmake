# The release files' zips, each the same bytes from every build of a commit:
# the Windows zip, made again here from CPack's staged tree once CPack has
# made it (CPACK_POST_BUILD_SCRIPTS: CPack's own keeps the builder's user,
# time zone and file order), and the web page's,
#   cmake -DSITE=FOLDER -DNAME=NAME -DOUT=FILE -P packaging/zip.cmake
# the files of the served folder as NAME/ in FILE, each readable by all.
# Either is Info-ZIP's zip of the files alone, with no folder entries (-D) and
# no owner or other attributes of the machine that built it (-X); then
# strip-nondeterminism puts the members in one order, dates each at
# SOURCE_DATE_EPOCH (or its own fixed time without one) in UTC, where a zip
# would keep the builder's local time, and gives each the mode 644, or 755
# where its owner may run it, whatever the umask.

# candies_zip(OUT BASE FILES...): FILES, relative to the folder BASE, into OUT.
function(candies_zip out base)
  foreach(tool zip strip-nondeterminism)
    find_program(found_${tool} ${tool})
    if(NOT found_${tool})
      message(FATAL_ERROR "${tool} is missing: it makes the zips")
    endif()
  endforeach()
  set(timestamp "")
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(timestamp --timestamp "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  file(REMOVE "${out}")
  execute_process(COMMAND "${found_zip}" -q -X -D -9 "${out}" -- ${ARGN}
                  WORKING_DIRECTORY "${base}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND "${found_strip-nondeterminism}" ${timestamp} "${out}"
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(DEFINED CPACK_GENERATOR)
  if(NOT CPACK_GENERATOR STREQUAL "ZIP")
    return()
  endif()
  # The staged tree is the zip's one folder, named as the package.
  file(GLOB_RECURSE files LIST_DIRECTORIES FALSE
       RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}" "${CPACK_TEMPORARY_DIRECTORY}/*")
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    candies_zip("${package}" "${CPACK_TOPLEVEL_DIRECTORY}" ${files})
  endforeach()
else()
  get_filename_component(stage "${OUT}.stage" ABSOLUTE)
  file(REMOVE_RECURSE "${stage}")
  # No file of the page is a program to run, but the linker makes
  # candies.wasm executable, and strip-nondeterminism keeps a mode of 755.
  file(COPY "${SITE}/" DESTINATION "${stage}/${NAME}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(GLOB files RELATIVE "${stage}" "${stage}/${NAME}/*")
  candies_zip("${OUT}" "${stage}" ${files})
  file(REMOVE_RECURSE "${stage}")
endif()
