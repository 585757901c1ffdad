# Run by CPack after the install into its staging tree and before a package
# is made from it. The .deb and the .rpm get gzipped manual pages and a
# program without the compilers' .comment notes (CPack's strip leaves them,
# Debian's removes them), and the .deb what Debian Policy asks of its files
# besides: the machine-readable copyright and the changelogs in place of
# LICENSE and NEWS.md, the changelogs compressed with gzip -9n, which keeps
# no name or timestamp. Then every package gets the same modes whatever the
# umask of the checkout and the build (folders and programs rwxr-xr-x, other
# files rw-r--r--), and with SOURCE_DATE_EPOCH the same times.
set(staging "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

function(gzip_file file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${file} failed")
  endif()
endfunction()

if(CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
  # The English page, man/man1/candies.1, and its translations,
  # man/LANG/man1/candies.1.
  file(GLOB_RECURSE pages "${staging}/candies.1")
  set(page "")
  foreach(each IN LISTS pages)
    if(each MATCHES "/man/man1/candies\\.1$")
      set(page "${each}")
    endif()
    gzip_file("${each}")
  endforeach()
  if(NOT page)
    message(FATAL_ERROR "No manual page in ${staging}")
  endif()
  file(GLOB_RECURSE program "${staging}/candies")
  execute_process(COMMAND "${CPACK_CANDIES_OBJCOPY}" --remove-section=.comment
                          "${program}"
                  RESULT_VARIABLE failed)
  if(NOT program OR failed)
    message(FATAL_ERROR "objcopy cannot remove .comment from ${program}")
  endif()
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  get_filename_component(doc "${page}/../../../doc/candies" ABSOLUTE)
  # copyright: the licence in Debian's machine-readable format, kept beside
  # this file (the docs tests check that it holds LICENSE's text).
  file(COPY_FILE "${CPACK_CANDIES_SOURCE_DIR}/packaging/copyright"
       "${doc}/copyright")

  # changelog.gz: the project's own, NEWS.md; changelog.Debian.gz: the same
  # entries as Debian writes them, one a release at the package's revision.
  file(RENAME "${doc}/NEWS.md" "${doc}/changelog")
  gzip_file("${doc}/changelog")
  include("${CPACK_CANDIES_SOURCE_DIR}/packaging/changelog.cmake")
  candies_changelog(debian "${CPACK_CANDIES_SOURCE_DIR}/NEWS.md"
                    "${CPACK_PACKAGE_CONTACT}" debian
                    "${CPACK_CANDIES_REVISION}")
  file(WRITE "${doc}/changelog.Debian" "${debian}")
  gzip_file("${doc}/changelog.Debian")
  file(REMOVE "${doc}/LICENSE")
endif()

find_program(chmod chmod)
if(chmod)
  execute_process(COMMAND "${chmod}" -R u+rwX,go=rX "${staging}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "chmod cannot set the modes in ${staging}")
  endif()
endif()
# rpm itself would only bring later times down to SOURCE_DATE_EPOCH.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP stamp "%Y%m%d%H%M.%S" UTC)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0
                          find "${staging}" -exec touch -t "${stamp}" {} +
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot set the times in ${staging}")
  endif()
endif()
