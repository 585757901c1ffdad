# Run by CPack after it has made the Windows zip (after zip.cmake),
# from the same staged tree: the MSI, candies-VERSION-win64.msi, beside the
# zip and the installer, for the deployment tools and group policy that
# install only an MSI. wixl (Debian's msitools) makes it from
# candies.wxs.in; msibuild then adds what wixl cannot write: the Start menu
# entries as the installer has them, and bin on the system PATH when
# ADDTOPATH=1. Every build of a commit makes the same bytes: the GUIDs come
# from the version, and wixl writes its time, which faketime sets to
# SOURCE_DATE_EPOCH (windows-cpack.cmake sets it where it is not).
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
foreach(tool wixl msibuild faketime)
  find_program(${tool} ${tool})
  if(NOT ${tool})
    message(FATAL_ERROR "${tool} is missing: the MSI needs wixl and msibuild (msitools) and faketime")
  endif()
endforeach()

# The upgrade code names candies for good; the rest is derived from it.
set(msi_upgrade 8C1F3E27-5B64-4D0A-9E3B-7A2D6C0F4B19)
function(msi_guid out name)
  string(UUID guid NAMESPACE ${msi_upgrade} NAME "${name}" TYPE SHA1 UPPER)
  set(${out} ${guid} PARENT_SCOPE)
endfunction()
msi_guid(msi_product "product ${CPACK_PACKAGE_VERSION}")
msi_guid(msi_package "package ${CPACK_PACKAGE_VERSION}")

# The staged tree: files at its top and in its folders (bin), one component
# a file, each keyed by its path.
set(staged "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE files LIST_DIRECTORIES FALSE RELATIVE "${staged}"
     "${staged}/*")
list(SORT files)
set(msi_files "")
set(msi_refs "")
set(folders "")
foreach(file IN LISTS files)
  get_filename_component(folder "${file}" DIRECTORY)
  if(folder MATCHES "/")
    message(FATAL_ERROR "${file}: the MSI takes files one folder deep at most")
  endif()
  list(APPEND folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  set(indent "          ")
  if(folder)
    string(APPEND msi_files "          <Directory Id=\"${folder}\" Name=\"${folder}\">\n")
    set(indent "            ")
  endif()
  foreach(file IN LISTS files)
    get_filename_component(in "${file}" DIRECTORY)
    if(NOT in STREQUAL folder)
      continue()
    endif()
    get_filename_component(name "${file}" NAME)
    string(MAKE_C_IDENTIFIER "${file}" id)
    msi_guid(guid "component ${file}")
    string(APPEND msi_files "${indent}<Component Id=\"${id}\" Guid=\"${guid}\">\n"
      "${indent}  <File Id=\"${id}\" Name=\"${name}\" Source=\"${file}\" KeyPath=\"yes\"/>\n"
      "${indent}</Component>\n")
    string(APPEND msi_refs "      <ComponentRef Id=\"${id}\"/>\n")
  endforeach()
  if(folder STREQUAL "bin")
    # The PATH's component, which holds nothing but the folder.
    msi_guid(guid "component PATH")
    string(APPEND msi_files "${indent}<Component Id=\"path\" Guid=\"${guid}\">\n"
      "${indent}  <CreateFolder/>\n${indent}</Component>\n")
  endif()
  if(folder)
    string(APPEND msi_files "          </Directory>\n")
  endif()
endforeach()
foreach(needed bin/candies.exe candies.html candies.pl.html)
  if(NOT needed IN_LIST files)
    message(FATAL_ERROR "The staged tree has no ${needed} for the MSI")
  endif()
endforeach()

set(wxs "${CPACK_TOPLEVEL_DIRECTORY}/candies.wxs")
configure_file("${CPACK_CANDIES_SOURCE_DIR}/packaging/candies.wxs.in" "${wxs}"
               @ONLY)
set(msi "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi")
file(REMOVE "${msi}")
# The entries of the Start menu as the NSIS installer makes them (each a
# short name, as Windows Installer asks, and the long one): the program in
# a console that stays open, and each manual under its name in its own
# language, all with the program's component. The Polish entry's name is
# the same on every Windows: one MSI database holds one language, and
# Windows picks another only from transforms embedded in it, which msitools
# cannot make. Then the menu's folder goes on uninstall, and the install's
# folders are the program's own, so that they go with it (Windows removes
# the folders it made for files; Wine's msiexec, which tests it, only those
# that are some component's own);
# the PATH feature is installed where ADDTOPATH=1, a property a managed
# install may pass; bin goes on the system PATH and comes off again on
# uninstall. It goes first: it holds candies.exe alone, so it hides nothing,
# and Wine's msiexec, which tests it, leaves the separator of a last part.
set(shortcut "INSERT INTO Shortcut (Shortcut, Directory_, Name, Component_, Target, Arguments, WkDir) VALUES")
# Each query after its -q; a ; in one is written \; so that the list keeps
# it whole.
set(queries
  -q "${shortcut} ('program', 'menu', 'candies', 'bin_candies_exe', '[System64Folder]cmd.exe', '/k \"[#bin_candies_exe]\"', 'INSTALLDIR')"
  -q "${shortcut} ('manual', 'menu', 'manual|candies manual', 'bin_candies_exe', '[#candies_html]', '', 'INSTALLDIR')"
  -q "${shortcut} ('manual_pl', 'menu', 'instr|candies instrukcja', 'bin_candies_exe', '[#candies_pl_html]', '', 'INSTALLDIR')"
  -q "INSERT INTO RemoveFile (FileKey, Component_, DirProperty, InstallMode) VALUES ('menu', 'bin_candies_exe', 'menu', 2)"
  -q "INSERT INTO CreateFolder (Directory_, Component_) VALUES ('bin', 'bin_candies_exe')"
  -q "INSERT INTO CreateFolder (Directory_, Component_) VALUES ('INSTALLDIR', 'bin_candies_exe')"
  -q "CREATE TABLE `Condition` (`Feature_` CHAR(38) NOT NULL, `Level` SHORT NOT NULL, `Condition` CHAR(255) PRIMARY KEY `Feature_`, `Level`)"
  -q "INSERT INTO `Condition` (`Feature_`, `Level`, `Condition`) VALUES ('path', 1, 'ADDTOPATH = 1')"
  -q "CREATE TABLE Environment (Environment CHAR(72) NOT NULL, Name CHAR(255) NOT NULL LOCALIZABLE, Value CHAR(255) LOCALIZABLE, Component_ CHAR(72) NOT NULL PRIMARY KEY Environment)"
  -q "INSERT INTO Environment (Environment, Name, Value, Component_) VALUES ('PATH', '=-*PATH', '[INSTALLDIR]bin\;[~]', 'path')"
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveShortcuts', 3200)"
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)"
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('CreateShortcuts', 4500)"
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"
  -q "UPDATE Property SET Value = 'ADDTOPATH\;WIX_DOWNGRADE_DETECTED\;WIX_UPGRADE_DETECTED' WHERE Property = 'SecureCustomProperties'")
# As UTC, which is how wixl and msibuild write it.
string(TIMESTAMP stamp "%Y-%m-%d %H:%M:%S" UTC)
set(at "${CMAKE_COMMAND}" -E env TZ=UTC0 "${faketime}" -f "@${stamp}")
execute_process(
  COMMAND ${at} "${wixl}" -a x64 -o "${msi}" "${wxs}"
  WORKING_DIRECTORY "${staged}"
  RESULT_VARIABLE failed)
# The Polish manual's entry needs the Central European code page, which
# wixl does not set (and msibuild cannot write a letter without it).
set(codepage "${CPACK_TOPLEVEL_DIRECTORY}/_ForceCodepage.idt")
file(WRITE "${codepage}" "\r\n\r\n1250\t_ForceCodepage\r\n")
if(NOT failed)
  execute_process(COMMAND ${at} "${msibuild}" "${msi}" -i "${codepage}"
                  RESULT_VARIABLE failed)
endif()
if(NOT failed)
  execute_process(COMMAND ${at} "${msibuild}" "${msi}" ${queries}
                  RESULT_VARIABLE failed)
endif()
if(NOT failed)
  execute_process(COMMAND ${at} "${msibuild}" "${msi}" -s candies
                          "${CPACK_PACKAGE_VENDOR}" "x64;1033" "{${msi_package}}"
                  RESULT_VARIABLE failed)
endif()
if(failed)
  file(REMOVE "${msi}")
  message(FATAL_ERROR "wixl or msibuild cannot make ${msi}")
endif()
