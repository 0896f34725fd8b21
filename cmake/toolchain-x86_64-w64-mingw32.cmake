# Cross build for 64-bit Windows with Debian's MinGW-w64 (package g++-mingw-w64-x86-64-posix):
# the frei0r transition as diagonal_stretch.dll, for Kdenlive and other MLT hosts on Windows.
#   cmake -S . -B build/windows-x64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake
#
# The -posix compilers, as in the 32-bit build: GoogleTest needs their thread model.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DS_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${DS_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${DS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run through Wine's 64-bit loader (package wine64); CTest and
# gtest_discover_tests prefix them with this. Debian's `wine` script would start the 32-bit
# loader first wherever wine32 is installed too.
find_program(DS_WINE_PROGRAM wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT DS_WINE_PROGRAM)
  find_program(DS_WINE_PROGRAM wine64)
endif()
if(DS_WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DS_WINE_PROGRAM})
endif()
