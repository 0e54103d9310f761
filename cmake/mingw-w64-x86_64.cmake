# Cross-compiles the Windows (x86-64) console program with mingw-w64:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The program is linked statically, so unfcd.exe needs no DLL besides the
# system's own. Where Wine is installed, the tests run the .exe under it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(UNFCD_MINGW_TRIPLE x86_64-w64-mingw32)
# The compilers of the POSIX thread model, whose C++ library has std::mutex
# (GoogleTest needs it; the program itself starts no thread).
set(CMAKE_C_COMPILER ${UNFCD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${UNFCD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${UNFCD_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${UNFCD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and the thread library inside the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(UNFCD_WINE NAMES wine wine64)
if(UNFCD_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${UNFCD_WINE})
endif()
