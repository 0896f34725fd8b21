# Cross build for 64-bit Windows with Debian's MinGW-w64 (package g++-mingw-w64-x86-64-posix):
# the frei0r transition as diagonal_stretch.dll, for Kdenlive and other MLT hosts on Windows.
#   cmake -S . -B build/windows-x64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DS_MINGW_TRIPLE x86_64-w64-mingw32)
# Test programs run through Wine's 64-bit loader (package wine64). Debian's `wine` script would
# start the 32-bit loader first wherever wine32 is installed too.
find_program(DS_WINE_PROGRAM wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT DS_WINE_PROGRAM)
  find_program(DS_WINE_PROGRAM wine64)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
