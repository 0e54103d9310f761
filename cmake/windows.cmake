# The Windows program's resources, included by the Windows part of
# CMakeLists.txt once the unfcd target exists.
#
# Resources: the version information (product name, version, licence,
# copyright) and the application manifest (win32/unfcd.manifest), compiled
# by the resource compiler (windres with mingw-w64).
enable_language(RC)
set(UNFCD_MANIFEST ${PROJECT_SOURCE_DIR}/win32/unfcd.manifest)
configure_file(${PROJECT_SOURCE_DIR}/win32/unfcd.rc.in ${PROJECT_BINARY_DIR}/unfcd.rc @ONLY)
target_sources(unfcd PRIVATE ${PROJECT_BINARY_DIR}/unfcd.rc)
set_source_files_properties(${PROJECT_BINARY_DIR}/unfcd.rc PROPERTIES OBJECT_DEPENDS ${UNFCD_MANIFEST})
if(MSVC)
  # The manifest is the resource's; the linker adds none of its own.
  target_link_options(unfcd PRIVATE /MANIFEST:NO)
endif()

