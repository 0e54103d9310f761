# The version that the program's resources and its packages carry.
#
# A build of a release carries the release's version, project()'s. A build
# with changes not released yet (CHANGELOG.md lists some under
# "## [Unreleased]") must not pass for that release: it carries
# RELEASE+git.COMMIT (the commit's first 12 hexadecimal digits), or
# RELEASE+dev where there is no git history. Both sort after the release and
# before the next one, for dpkg and for people, and say that they are none.
# Sets UNFCD_VERSION, and UNFCD_RELEASE_BUILD to whether it is a release's.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md unfcd_changelog_lines)
set(unfcd_in_unreleased OFF)
set(UNFCD_RELEASE_BUILD ON)
foreach(line IN LISTS unfcd_changelog_lines)
  if(line MATCHES "^## ")
    if(line STREQUAL "## [Unreleased]")
      set(unfcd_in_unreleased ON)
    else()
      set(unfcd_in_unreleased OFF)
    endif()
  elseif(unfcd_in_unreleased AND line MATCHES "^- ")
    set(UNFCD_RELEASE_BUILD OFF)
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

set(UNFCD_VERSION ${PROJECT_VERSION})
if(NOT UNFCD_RELEASE_BUILD)
  find_program(UNFCD_GIT git)
  set(unfcd_commit "")
  if(UNFCD_GIT)
    execute_process(COMMAND ${UNFCD_GIT} -C ${PROJECT_SOURCE_DIR} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE unfcd_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                    RESULT_VARIABLE unfcd_git_status)
    if(NOT unfcd_git_status EQUAL 0 OR NOT unfcd_commit MATCHES "^[0-9a-f]+$")
      set(unfcd_commit "")
    endif()
    # A new commit configures the build again, so that the version names it.
    foreach(path HEAD logs/HEAD)
      execute_process(COMMAND ${UNFCD_GIT} -C ${PROJECT_SOURCE_DIR} rev-parse --path-format=absolute --git-path ${path}
                      OUTPUT_VARIABLE unfcd_git_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(EXISTS "${unfcd_git_file}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${unfcd_git_file}")
      endif()
    endforeach()
  endif()
  if(unfcd_commit STREQUAL "")
    set(UNFCD_VERSION ${PROJECT_VERSION}+dev)
  else()
    set(UNFCD_VERSION ${PROJECT_VERSION}+git.${unfcd_commit})
  endif()
  message(STATUS "Changes after release ${PROJECT_VERSION}: this build is version ${UNFCD_VERSION}")
endif()
