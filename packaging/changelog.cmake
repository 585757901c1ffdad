# candies_changelog(OUT NEWS MAINTAINER debian|rpm REVISION): the entries of
# NEWS, the project's NEWS.md ("## VERSION (YYYY-MM-DD, HH:MM UTC)", then "- "
# items, continued by indented lines) as a Debian changelog or an RPM
# %changelog, newest first, each release at REVISION but those up to 1.3.0,
# which were packaged at revision 1. No entry was uploaded to a Debian
# suite, so each names none: UNRELEASED.
include_guard(GLOBAL)

# The day of the week, as Sakamoto's method gives it (0: Sunday).
function(candies_weekday out year month day)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR weekday
       "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(candies_changelog out news maintainer style revision)
  if(style STREQUAL "debian")
    set(item "  * ")
    set(continued "    ")
  else()
    set(item "- ")
    set(continued "  ")
  endif()
  file(STRINGS "${news}" lines)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(text "")
  set(trailer "")
  foreach(line IN LISTS lines)
    if(line MATCHES
       "^## ([0-9.]+) \\(([0-9]+)-([0-9]+)-([0-9]+), ([0-9:]+) UTC\\)$")
      set(version ${CMAKE_MATCH_1})
      set(packaged ${version}-${revision})
      if(version VERSION_LESS_EQUAL 1.3.0)
        set(packaged ${version}-1)
      endif()
      set(year ${CMAKE_MATCH_2})
      set(time ${CMAKE_MATCH_5})
      math(EXPR month "${CMAKE_MATCH_3}")
      math(EXPR day "${CMAKE_MATCH_4}")
      candies_weekday(weekday ${year} ${month} ${day})
      math(EXPR index "${month} - 1")
      list(GET months ${index} month_name)
      # The previous entry's last line, then this one's first.
      string(APPEND text "${trailer}")
      if(style STREQUAL "debian")
        string(APPEND text "candies (${packaged}) UNRELEASED; urgency=medium\n\n")
        set(trailer "\n -- ${maintainer}  ${weekday}, ${day} ${month_name} ${year} ${time}:00 +0000\n\n")
      else()
        string(APPEND text "* ${weekday} ${month_name} ${day} ${year} ${maintainer} - ${packaged}\n")
        set(trailer "\n")
      endif()
    elseif(DEFINED version AND line MATCHES "^- (.*)$")
      string(APPEND text "${item}${CMAKE_MATCH_1}\n")
    elseif(DEFINED version AND line MATCHES "^  +(.*)$")
      string(APPEND text "${continued}${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  # The last entry ends with its own trailer, less the blank line that would
  # stand before a next one.
  string(APPEND text "${trailer}")
  string(REGEX REPLACE "\n\n$" "\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
