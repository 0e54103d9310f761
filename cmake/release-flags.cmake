# The flags of optimised builds on GCC and Clang, as a distribution's build
# flags would give. Hardened: fortified C library calls, a stack protector,
# stack clash protection, control-flow protection on x86, a
# position-independent executable and full RELRO (read-only relocations,
# bound at start-up). Reproducible: the source and build folders are mapped
# to "." in everything the compiler writes, so that two builds in different
# folders give the same bytes.
#
# The flags go in front of CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS, which
# CMake fills from CXXFLAGS and LDFLAGS: whatever a packager passes there comes
# later on the command line and wins. A packager who sets _FORTIFY_SOURCE
# gets that level alone. Debug builds stay as they are.
#
# Sets UNFCD_RELEASE_FLAGS and UNFCD_RELEASE_LINK_FLAGS, and
# CMAKE_POSITION_INDEPENDENT_CODE for the targets defined after it.
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

set(UNFCD_RELEASE_FLAGS "")
set(UNFCD_RELEASE_LINK_FLAGS "")
if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  return()
endif()
if(CMAKE_CONFIGURATION_TYPES)
  set(hardened_configs Release RelWithDebInfo MinSizeRel)
elseif(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(hardened_configs ${CMAKE_BUILD_TYPE})
else()
  return()
endif()

function(unfcd_add_if_supported list_name flag)
  string(MAKE_C_IDENTIFIER "UNFCD_CXX_HAS${flag}" result)
  check_cxx_compiler_flag("${flag}" ${result})
  if(${result})
    set(${list_name} ${${list_name}} "${flag}" PARENT_SCOPE)
  endif()
endfunction()

set(flags "")
# The sanitizers replace the C library's calls with checked ones of their own;
# fortified ones would get in their way.
if(NOT UNFCD_SANITIZE AND NOT UNFCD_TSAN AND NOT UNFCD_FUZZ AND NOT "${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  # Level 3 where the C library and the compiler offer it (glibc 2.34 with
  # GCC 12 or Clang 9), level 2 elsewhere.
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
  check_cxx_source_compiles([=[
    #include <cstdio>
    #if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 3
    #error no fortify level 3
    #endif
    int main() { return 0; }]=] UNFCD_HAVE_FORTIFY_SOURCE_3)
  unset(CMAKE_REQUIRED_FLAGS)
  if(UNFCD_HAVE_FORTIFY_SOURCE_3)
    list(APPEND flags -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3)
  else()
    list(APPEND flags -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
endif()
unfcd_add_if_supported(flags -fstack-protector-strong)
unfcd_add_if_supported(flags -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  unfcd_add_if_supported(flags -fcf-protection)
endif()
# The source folder first: where the build folder lies inside it, the later,
# longer mapping is the one that applies.
check_cxx_compiler_flag(-ffile-prefix-map=/unfcd=. UNFCD_CXX_HAS_FILE_PREFIX_MAP)
if(UNFCD_CXX_HAS_FILE_PREFIX_MAP)
  foreach(folder IN ITEMS "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
    if(folder MATCHES " ")
      list(APPEND flags "\"-ffile-prefix-map=${folder}=.\"")
    else()
      list(APPEND flags "-ffile-prefix-map=${folder}=.")
    endif()
  endforeach()
endif()

set(link_flags "")
check_linker_flag(CXX "LINKER:-z,relro,-z,now" UNFCD_LINKER_HAS_RELRO_NOW)
if(UNFCD_LINKER_HAS_RELRO_NOW)
  list(APPEND link_flags "-Wl,-z,relro,-z,now")
endif()

# Position-independent code for every target, linked as a position-independent
# executable where the toolchain can link one. The property is not one per
# configuration: a multi-configuration build has it in all of them.
check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(STATUS "The linker makes no position-independent executable: ${pie_output}")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

list(JOIN flags " " UNFCD_RELEASE_FLAGS)
list(JOIN link_flags " " UNFCD_RELEASE_LINK_FLAGS)
if(CMAKE_CONFIGURATION_TYPES)
  # Each configuration has flags of its own, which follow CMAKE_CXX_FLAGS:
  # here a packager overrides them through CMAKE_CXX_FLAGS_<CONFIG>.
  foreach(config IN LISTS hardened_configs)
    string(TOUPPER ${config} config)
    string(PREPEND CMAKE_CXX_FLAGS_${config} "${UNFCD_RELEASE_FLAGS} ")
    string(PREPEND CMAKE_EXE_LINKER_FLAGS_${config} "${UNFCD_RELEASE_LINK_FLAGS} ")
  endforeach()
else()
  string(PREPEND CMAKE_CXX_FLAGS "${UNFCD_RELEASE_FLAGS} ")
  string(PREPEND CMAKE_EXE_LINKER_FLAGS "${UNFCD_RELEASE_LINK_FLAGS} ")
endif()
