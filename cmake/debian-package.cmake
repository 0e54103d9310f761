# Run by CPack between staging the files and building the Debian package:
# puts the documents where Debian keeps them.
#   share/doc/unfcd/copyright            packaging/debian/copyright, for LICENSE
#   share/doc/unfcd/changelog.gz         CHANGELOG.md
#   share/doc/unfcd/changelog.Debian.gz  an entry per release of CHANGELOG.md
#   share/man/man1/unfcd.1.gz            the manual page
# Compressed with gzip -9n (no name, no time), so that the package is
# reproducible; every staged file and folder gets the mode Debian expects,
# whatever the umask.
cmake_policy(VERSION 3.20)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(UNFCD_GZIP gzip REQUIRED)
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")

file(REMOVE "${doc}/LICENSE")
file(COPY "${CPACK_UNFCD_SOURCE_DIR}/packaging/debian/copyright" DESTINATION "${doc}")
file(RENAME "${doc}/CHANGELOG.md" "${doc}/changelog")

# The package goes into no Debian archive, so its entries name no Debian
# distribution: UNRELEASED, as for packaging that was never uploaded. Each
# "## [VERSION] - YYYY-MM-DD" heading, newest first, gives an entry dated that
# day; the upstream changes stay in changelog.gz.
# A build of changes after the newest release (cmake/version.cmake) gets an
# entry of its own on top, dated SOURCE_DATE_EPOCH (the last commit's time).
file(STRINGS "${doc}/changelog" releases REGEX "^## \\[[^]]+\\] - [0-9]+-[0-9]+-[0-9]+$")
set(entries "")
set(newest "")
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
set(development OFF)
if(NOT CPACK_PACKAGE_VERSION STREQUAL CPACK_UNFCD_RELEASE)
  set(development ON)
endif()
if(development)
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  string(APPEND entries "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) "
         "UNRELEASED; urgency=medium\n\n"
         "  * Development build after release ${CPACK_UNFCD_RELEASE}: its changes are those\n"
         "    under [Unreleased] in changelog.gz.\n\n"
         " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
endif()
foreach(heading IN LISTS releases)
  string(REGEX MATCH "^## \\[([^]]+)\\] - 0*([0-9]+)-0*([0-9]+)-0*([0-9]+)$" heading "${heading}")
  set(version ${CMAKE_MATCH_1})
  set(y ${CMAKE_MATCH_2})
  set(m ${CMAKE_MATCH_3})
  # That day's midnight in seconds since 1970, counting the year from March
  # so that a leap day comes last; string(TIMESTAMP) writes it out.
  if(m LESS 3)
    math(EXPR y "${y} - 1")
    math(EXPR m "${m} + 12")
  endif()
  math(EXPR day "365 * ${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + (153 * (${m} - 3) + 2) / 5 + ${CMAKE_MATCH_4}")
  math(EXPR seconds "(${day} - 719469) * 86400")
  set(ENV{SOURCE_DATE_EPOCH} ${seconds})
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  if(newest STREQUAL "" AND NOT development)
    set(revision ${CPACK_DEBIAN_PACKAGE_RELEASE})
  else()
    set(revision 1)
  endif()
  if(NOT entries STREQUAL "")
    string(APPEND entries "\n")
  endif()
  if(newest STREQUAL "")
    set(newest ${version})
  endif()
  string(APPEND entries "${CPACK_PACKAGE_NAME} (${version}-${revision}) UNRELEASED; urgency=medium\n\n"
         "  * Upstream release ${version}; its changes are in changelog.gz.\n\n"
         " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
endforeach()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
if(NOT newest STREQUAL CPACK_UNFCD_RELEASE)
  message(FATAL_ERROR "CHANGELOG.md: the newest release is \"${newest}\", not this version "
    "${CPACK_UNFCD_RELEASE}; add a \"## [${CPACK_UNFCD_RELEASE}] - YYYY-MM-DD\" section")
endif()
file(WRITE "${doc}/changelog.Debian" "${entries}")
list(LENGTH releases count)
if(count EQUAL 1 AND NOT development AND CPACK_DEBIAN_PACKAGE_RELEASE EQUAL 1)
  # Lintian expects the first packaging to close the bug that asked Debian
  # for it; there is none.
  file(WRITE "${usr}/share/lintian/overrides/${CPACK_PACKAGE_NAME}"
    "# Not packaged for Debian's archive: there is no request to close.\n"
    "${CPACK_PACKAGE_NAME}: initial-upload-closes-no-bugs\n")
endif()

file(GLOB pages "${usr}/share/man/man[1-9]/*.[1-9]")
foreach(path IN LISTS pages ITEMS "${doc}/changelog" "${doc}/changelog.Debian")
  execute_process(COMMAND "${UNFCD_GZIP}" -9nf "${path}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(CHMOD_RECURSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
     WORLD_READ DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
     WORLD_EXECUTE)
file(CHMOD "${usr}/bin/${CPACK_PACKAGE_NAME}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
