# Included by CPack before it makes each package (CPACK_PROJECT_CONFIG_FILE),
# in one scope for them all. The installer's list of files to uninstall is
# sorted once CPack has staged them, before it writes the installer's script.
set(sorted "${CPACK_CANDIES_SOURCE_DIR}/packaging/windows-uninstall.cmake")
list(FIND CPACK_PRE_BUILD_SCRIPTS "${sorted}" at)
if(CPACK_GENERATOR MATCHES "^NSIS" AND at EQUAL -1)
  list(APPEND CPACK_PRE_BUILD_SCRIPTS "${sorted}")
endif()
