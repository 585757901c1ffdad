# Zips the served folder SITE as NAME/ into OUT, the same bytes from every
# build of a commit: each file at SOURCE_DATE_EPOCH, readable by all, in one
# order, with no owner or other attributes of the machine that built it
# (zip -X), and its time taken in UTC (a zip keeps local times).
#   cmake -DSITE=... -DNAME=... -DOUT=... -P zip.cmake
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set: packaging/release.sh sets it")
endif()
find_program(zip zip REQUIRED)
get_filename_component(stage "${OUT}.stage" ABSOLUTE)
file(REMOVE_RECURSE "${stage}")
file(COPY "${SITE}/" DESTINATION "${stage}/${NAME}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB files RELATIVE "${stage}" "${stage}/${NAME}/*")
list(SORT files)
file(REMOVE "${OUT}")
execute_process(COMMAND touch -d "@$ENV{SOURCE_DATE_EPOCH}" -- ${files}
                WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${zip} -q -X -D -9 "${OUT}" -- ${files}
  WORKING_DIRECTORY "${stage}"
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${stage}")
