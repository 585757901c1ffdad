# Included by CPack before it makes each package (CPACK_PROJECT_CONFIG_FILE),
# in one scope for them all. The installer's list of files to uninstall is
# sorted once CPack has staged them, before it writes the installer's script.
set(sorted "${CPACK_CANDIES_SOURCE_DIR}/packaging/windows-uninstall.cmake")
list(FIND CPACK_PRE_BUILD_SCRIPTS "${sorted}" at)
if(CPACK_GENERATOR MATCHES "^NSIS" AND at EQUAL -1)
  list(APPEND CPACK_PRE_BUILD_SCRIPTS "${sorted}")
endif()

# The files' times, the zip's and the MSI's: without SOURCE_DATE_EPOCH, the
# commit's time, as packaging/release.sh takes it, so that the workflow run
# alone makes the release's bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND git -C "${CPACK_CANDIES_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT commit_time MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set, and there is no git "
                        "commit to take the Windows files' time from")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
endif()
