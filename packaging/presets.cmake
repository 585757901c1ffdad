# What packaging/release.sh reads of CMakePresets.json that CMake's own
# listings do not say:
#   cmake -P packaging/presets.cmake
#       the workflows the release files come from, one a line: those whose
#       vendor field has an entry "candies/release.sh", which says what
#       files they make
#   cmake -DWORKFLOW=NAME -P packaging/presets.cmake
#       the steps of workflow NAME, one a line: its type, a blank, its preset
get_filename_component(presets "${CMAKE_CURRENT_LIST_DIR}/../CMakePresets.json"
                       ABSOLUTE)
file(READ "${presets}" json)
string(JSON count LENGTH "${json}" workflowPresets)
set(lines "")
set(found FALSE)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON workflow GET "${json}" workflowPresets ${index})
  string(JSON name GET "${workflow}" name)
  if(NOT DEFINED WORKFLOW)
    string(JSON files ERROR_VARIABLE none
           GET "${workflow}" vendor candies/release.sh)
    if(NOT none)
      list(APPEND lines "${name}")
    endif()
  elseif(name STREQUAL WORKFLOW)
    set(found TRUE)
    string(JSON steps LENGTH "${workflow}" steps)
    math(EXPR last_step "${steps} - 1")
    foreach(step RANGE ${last_step})
      string(JSON type GET "${workflow}" steps ${step} type)
      string(JSON preset GET "${workflow}" steps ${step} name)
      list(APPEND lines "${type} ${preset}")
    endforeach()
  endif()
endforeach()
if(DEFINED WORKFLOW AND NOT found)
  message(FATAL_ERROR "no workflow ${WORKFLOW} in ${presets}")
endif()
if(NOT lines)
  message(FATAL_ERROR "no release workflow in ${presets}")
endif()
list(JOIN lines "\n" lines)
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${lines}"
                COMMAND_ERROR_IS_FATAL ANY)
