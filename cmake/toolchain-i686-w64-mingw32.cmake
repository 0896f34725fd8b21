# Cross build for 32-bit Windows with Debian's MinGW-w64 (package g++-mingw-w64-i686).
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(DS_MINGW_TRIPLE i686-w64-mingw32)
# Test programs run through Wine.
find_program(DS_WINE_PROGRAM wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
