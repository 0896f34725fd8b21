# Cross build for 32-bit Windows with Debian's MinGW-w64 (package g++-mingw-w64-i686).
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
#
# The -posix compilers are used on purpose: with the default win32 thread model GoogleTest does
# not build, and the module comes out the same with either.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(DS_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${DS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DS_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${DS_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${DS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run through Wine; CTest and gtest_discover_tests prefix them with this.
find_program(DS_WINE_PROGRAM wine)
if(DS_WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DS_WINE_PROGRAM})
endif()
