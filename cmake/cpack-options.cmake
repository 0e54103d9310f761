# Read by cpack before it builds each package. Time stamps in the package
# (of its files, and of its archive members) are SOURCE_DATE_EPOCH: the
# packager's when set, else the time of the last commit, so that two builds
# of one commit give the same package.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(UNFCD_GIT git)
  if(UNFCD_GIT)
    execute_process(COMMAND "${UNFCD_GIT}" -C "${CPACK_UNFCD_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    if(status EQUAL 0 AND epoch MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
    endif()
  endif()
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    message(STATUS "No SOURCE_DATE_EPOCH and no git history: the package holds today's time stamps")
  endif()
endif()
