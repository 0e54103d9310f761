# The Windows program's resources and its download, included by the Windows
# part of CMakeLists.txt once the unfcd target exists.
#
# Resources: the version information (product name, version, licence,
# copyright) and the application manifest (win32/unfcd.manifest), compiled
# by the resource compiler (windres with mingw-w64).
enable_language(RC)
# The fourth number of the binary version: 0 for a release, 1 for a build of
# changes after it.
if(UNFCD_RELEASE_BUILD)
  set(UNFCD_VERSION_BUILD 0)
else()
  set(UNFCD_VERSION_BUILD 1)
endif()
set(UNFCD_MANIFEST ${PROJECT_SOURCE_DIR}/win32/unfcd.manifest)
configure_file(${PROJECT_SOURCE_DIR}/win32/unfcd.rc.in ${PROJECT_BINARY_DIR}/unfcd.rc @ONLY)
target_sources(unfcd PRIVATE ${PROJECT_BINARY_DIR}/unfcd.rc)
set_source_files_properties(${PROJECT_BINARY_DIR}/unfcd.rc PROPERTIES OBJECT_DEPENDS ${UNFCD_MANIFEST})
if(MSVC)
  # The manifest is the resource's; the linker adds none of its own.
  target_link_options(unfcd PRIVATE /MANIFEST:NO)
endif()

# The download: `cpack -G ZIP` in the build directory gives
# unfcd-VERSION-win64.zip, which holds unfcd.exe, README.txt (for Windows
# users: win32/README.txt), Manual.txt (the manual page as text for
# Windows, made with groff) and LICENSE.txt side by side, the texts with Windows line ends.
foreach(document win32/README.txt LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/${document} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  get_filename_component(name ${document} NAME_WE)
  file(WRITE ${PROJECT_BINARY_DIR}/${name}.txt "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${document})
endforeach()
install(TARGETS unfcd RUNTIME DESTINATION . COMPONENT download EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
        DESTINATION . COMPONENT download EXCLUDE_FROM_ALL)
find_program(UNFCD_GROFF groff)
if(UNFCD_GROFF)
  set(manual_text ${PROJECT_BINARY_DIR}/Manual.txt)
  # The build's version, in a file that changes only with it, for the
  # manual's footer.
  set(manual_version ${PROJECT_BINARY_DIR}/manual-version.txt)
  file(CONFIGURE OUTPUT ${manual_version} CONTENT "${UNFCD_VERSION}\n")
  add_custom_command(OUTPUT ${manual_text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${UNFCD_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/doc/unfcd.1
            -DVERSION=${UNFCD_VERSION} -DOUT=${manual_text} -P ${PROJECT_SOURCE_DIR}/cmake/manual-text.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/unfcd.1 ${PROJECT_SOURCE_DIR}/cmake/manual-text.cmake ${manual_version}
    VERBATIM)
  add_custom_target(unfcd_manual_text ALL DEPENDS ${manual_text})
  install(FILES ${manual_text} DESTINATION . COMPONENT download EXCLUDE_FROM_ALL)
else()
  message(WARNING "groff not found (Debian: groff-base): the download is made without Manual.txt")
endif()
# Only the download's files, in one archive named after the version.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL download)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_FILE_NAME unfcd-${UNFCD_VERSION}-win64)
