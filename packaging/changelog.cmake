# candies_changelog(OUT NEWS MAINTAINER debian|rpm REVISION): the entries of
# NEWS, the project's NEWS.md ("## VERSION (YYYY-MM-DD, HH:MM UTC)", then "- "
# items, continued by indented lines) as a Debian changelog or an RPM
# %changelog, newest first, each release at REVISION but those up to 1.3.0,
# which were packaged at revision 1. No entry was uploaded to a Debian
# suite, so each names none: UNRELEASED.
include_guard(GLOBAL)

# When an entry was released ("YYYY-MM-DD HH:MM UTC") as date(1) writes it
# with ARGN: -R, RFC 5322's form that Debian's changelog takes, or a format.
# In the C locale, whose day and month names the changelogs are written in.
function(candies_date out when)
  execute_process(COMMAND env LC_ALL=C date -u -d "${when}" ${ARGN}
                  OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "date cannot read ${when}")
  endif()
  set(${out} "${date}" PARENT_SCOPE)
endfunction()

function(candies_changelog out news maintainer style revision)
  if(style STREQUAL "debian")
    set(item "  * ")
    set(continued "    ")
  else()
    set(item "- ")
    set(continued "  ")
  endif()
  file(STRINGS "${news}" lines ENCODING UTF-8)
  set(text "")
  set(trailer "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([0-9.]+) \\(([0-9-]+), ([0-9:]+) UTC\\)$")
      set(version ${CMAKE_MATCH_1})
      set(packaged ${version}-${revision})
      if(version VERSION_LESS_EQUAL 1.3.0)
        set(packaged ${version}-1)
      endif()
      set(when "${CMAKE_MATCH_2} ${CMAKE_MATCH_3} UTC")
      # The previous entry's last line, then this one's first.
      string(APPEND text "${trailer}")
      if(style STREQUAL "debian")
        candies_date(date "${when}" -R)
        string(APPEND text "candies (${packaged}) UNRELEASED; urgency=medium\n\n")
        set(trailer "\n -- ${maintainer}  ${date}\n\n")
      else()
        candies_date(date "${when}" "+%a %b %d %Y")
        string(APPEND text "* ${date} ${maintainer} - ${packaged}\n")
        set(trailer "\n")
      endif()
    elseif(DEFINED version AND line MATCHES "^(- |  +)(.*)$")
      set(words "${CMAKE_MATCH_2}")
      # rpm expands a % in its changelog as a macro (%license would say
      # MIT); %% is a % as written. Debian's changelog takes it as it is.
      if(NOT style STREQUAL "debian")
        string(REPLACE "%" "%%" words "${words}")
      endif()
      if(CMAKE_MATCH_1 STREQUAL "- ")
        string(APPEND text "${item}${words}\n")
      else()
        string(APPEND text "${continued}${words}\n")
      endif()
    endif()
  endforeach()
  # The last entry ends with its own trailer, less the blank line that would
  # stand before a next one.
  string(APPEND text "${trailer}")
  string(REGEX REPLACE "\n\n$" "\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
