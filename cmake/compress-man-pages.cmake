# Run by CPack between staging the files and building the package: a Debian
# package keeps its manual pages compressed with gzip -9n (no name, no time
# stamp, so that the package is reproducible). Other package kinds keep them
# as installed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(UNFCD_GZIP gzip REQUIRED)
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER pages INCLUDE REGEX "/man/man[1-9]/[^/]+\\.[1-9]$")
foreach(page IN LISTS pages)
  execute_process(COMMAND "${UNFCD_GZIP}" -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
if(NOT pages)
  message(FATAL_ERROR "no manual page found under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
