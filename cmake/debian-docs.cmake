# Run by CPack between staging the files and building the package: the
# documents that a Debian package keeps in /usr/share/doc/PACKAGE.
#   copyright            the licence, in the machine-readable format
#   changelog.gz         the upstream changelog (CHANGELOG.md)
#   changelog.Debian.gz  one entry per release of CHANGELOG.md, its "- " lines
#                        as the entry's items
# The staged LICENSE and CHANGELOG.md make way for them. Compressed with
# gzip -9n, and every staged file and folder gets the modes Debian expects
# whatever the umask, so that the package is reproducible.
cmake_policy(VERSION 3.20)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(UNFCD_GZIP gzip REQUIRED)

file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(licence "")
foreach(path IN LISTS staged)
  if(path MATCHES "/share/doc/${CPACK_PACKAGE_NAME}/LICENSE$")
    set(licence "${path}")
  endif()
endforeach()
if(NOT licence)
  message(FATAL_ERROR "no share/doc/${CPACK_PACKAGE_NAME}/LICENSE under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
get_filename_component(doc_dir "${licence}" DIRECTORY)
set(upstream_changelog "${doc_dir}/CHANGELOG.md")
if(NOT EXISTS "${upstream_changelog}")
  message(FATAL_ERROR "no CHANGELOG.md beside ${licence}")
endif()

# next_line(TEXT LINE): takes the first line of the variable TEXT out of it
# into LINE. The text is never split into a CMake list, so that ';' and
# brackets in it stay as they are.
macro(next_line text line)
  string(FIND "${${text}}" "\n" next_line_end)
  if(next_line_end LESS 0)
    set(${line} "${${text}}")
    set(${text} "")
  else()
    string(SUBSTRING "${${text}}" 0 ${next_line_end} ${line})
    math(EXPR next_line_end "${next_line_end} + 1")
    string(SUBSTRING "${${text}}" ${next_line_end} -1 ${text})
  endif()
endmacro()

# The copyright file: the licence's "Copyright (c)" line and the text after it.
file(READ "${licence}" text)
set(holders "")
set(terms "")
while(NOT text STREQUAL "")
  next_line(text line)
  if(holders STREQUAL "")
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holders "${CMAKE_MATCH_1}")
    endif()
  elseif(line STREQUAL "")
    if(NOT terms STREQUAL "")
      string(APPEND terms " .\n")
    endif()
  else()
    string(APPEND terms " ${line}\n")
  endif()
endwhile()
string(REGEX REPLACE "( \\.\n)+$" "" terms "${terms}")
if(holders STREQUAL "" OR terms STREQUAL "")
  message(FATAL_ERROR "LICENSE holds no \"Copyright (c)\" line followed by the licence's terms")
endif()
# Debian names this form of the MIT licence "Expat".
file(WRITE "${doc_dir}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holders}\n"
  "License: Expat\n"
  "${terms}")
file(REMOVE "${licence}")

# wrap_item(TEXT OUT): TEXT as a changelog item ("  * "), broken at blanks
# into lines of at most 80 columns, appended to OUT.
function(wrap_item text out)
  set(result "${${out}}")
  set(prefix "  * ")
  while(TRUE)
    string(LENGTH "${text}" length)
    if(length LESS_EQUAL 76)
      string(APPEND result "${prefix}${text}\n")
      break()
    endif()
    string(SUBSTRING "${text}" 0 77 head)
    string(FIND "${head}" " " cut REVERSE)
    if(cut LESS_EQUAL 0)
      # A word longer than a line stays whole.
      string(FIND "${text}" " " cut)
      if(cut LESS 0)
        string(APPEND result "${prefix}${text}\n")
        break()
      endif()
    endif()
    string(SUBSTRING "${text}" 0 ${cut} head)
    math(EXPR cut "${cut} + 1")
    string(SUBSTRING "${text}" ${cut} -1 text)
    string(APPEND result "${prefix}${head}\n")
    set(prefix "    ")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# rfc2822_date(YYYY-MM-DD OUT): that day at midnight UTC, as Debian's
# changelog writes it ("Tue, 22 Dec 2026 00:00:00 +0000").
function(rfc2822_date date out)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([01][0-9])-([0-3][0-9])$")
    message(FATAL_ERROR "CHANGELOG.md: not a date of the form YYYY-MM-DD: ${date}")
  endif()
  set(year ${CMAKE_MATCH_1})
  set(month ${CMAKE_MATCH_2})
  set(day ${CMAKE_MATCH_3})
  string(REGEX REPLACE "^0" "" month "${month}")
  string(REGEX REPLACE "^0" "" day "${day}")
  # Sakamoto's method for the day of the week (0 is Sunday).
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday)
  list(GET months ${index} month_name)
  if(day LESS 10)
    set(day "0${day}")
  endif()
  set(${out} "${weekday}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# The Debian changelog: a "## [VERSION] - DATE" heading starts an entry, each
# "- " line an item, and a line indented under an item continues it; other
# lines (the title, an "Unreleased" section, prose) are left out. The newest
# release is this package's version and takes its Debian revision; older ones
# were revision 1.
set(debian_changelog "")
set(entry_version "")
set(entry_date "")
set(entry_items "")
set(item "")
set(newest "")
set(entries 0)
macro(end_item)
  if(NOT item STREQUAL "")
    wrap_item("${item}" entry_items)
    set(item "")
  endif()
endmacro()
macro(end_entry)
  end_item()
  if(NOT entry_version STREQUAL "")
    if(entry_items STREQUAL "")
      set(entry_items "  * New upstream release.\n")
    endif()
    if(newest STREQUAL "")
      set(newest "${entry_version}")
      set(revision "${CPACK_DEBIAN_PACKAGE_RELEASE}")
    else()
      set(revision 1)
      string(APPEND debian_changelog "\n")
    endif()
    math(EXPR entries "${entries} + 1")
    rfc2822_date("${entry_date}" stamp)
    string(APPEND debian_changelog
      "${CPACK_PACKAGE_NAME} (${entry_version}-${revision}) unstable; urgency=medium\n\n"
      "${entry_items}\n -- ${CPACK_PACKAGE_CONTACT}  ${stamp}\n")
  endif()
  set(entry_version "")
  set(entry_items "")
endmacro()
file(READ "${upstream_changelog}" text)
while(NOT text STREQUAL "")
  next_line(text line)
  if(line MATCHES "^## ")
    end_entry()
    if(line MATCHES "^## \\[([0-9][0-9A-Za-z.+~]*)\\] - ([0-9-]+)[ \t]*$")
      set(entry_version "${CMAKE_MATCH_1}")
      set(entry_date "${CMAKE_MATCH_2}")
    endif()
  elseif(entry_version STREQUAL "")
  elseif(line MATCHES "^- +(.*[^ \t])[ \t]*$")
    end_item()
    set(item "${CMAKE_MATCH_1}")
  elseif(NOT item STREQUAL "" AND line MATCHES "^[ \t]+(.*[^ \t])[ \t]*$")
    string(APPEND item " ${CMAKE_MATCH_1}")
  else()
    end_item()
  endif()
endwhile()
end_entry()
if(NOT newest STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "CHANGELOG.md: the newest release is \"${newest}\", "
    "not this version ${CPACK_PACKAGE_VERSION}; add a \"## [${CPACK_PACKAGE_VERSION}] - YYYY-MM-DD\" section")
endif()
file(WRITE "${doc_dir}/changelog.Debian" "${debian_changelog}")
if(entries EQUAL 1 AND CPACK_DEBIAN_PACKAGE_RELEASE STREQUAL "1")
  # Lintian expects the first Debian revision of a new package to close the
  # bug that asked for it in Debian; a package built outside Debian's archive
  # has none.
  get_filename_component(share_dir "${doc_dir}" DIRECTORY)
  get_filename_component(share_dir "${share_dir}" DIRECTORY)
  file(WRITE "${share_dir}/lintian/overrides/${CPACK_PACKAGE_NAME}"
    "# Built outside Debian's archive: there is no request for the package to close.\n"
    "${CPACK_PACKAGE_NAME}: initial-upload-closes-no-bugs\n")
endif()
file(RENAME "${upstream_changelog}" "${doc_dir}/changelog")
foreach(name changelog changelog.Debian)
  execute_process(COMMAND "${UNFCD_GZIP}" -9nf "${doc_dir}/${name}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${doc_dir}/${name}")
  endif()
endforeach()

# Modes: 0755 for folders and programs, 0644 for the rest.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(IS_DIRECTORY "${path}" OR path MATCHES "/s?bin/[^/]+$")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
         WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
