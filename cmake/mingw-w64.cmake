# What both MinGW-w64 toolchain files share, once they have set CMAKE_SYSTEM_PROCESSOR,
# DS_MINGW_TRIPLE and DS_WINE_PROGRAM (the Wine loader that runs the target's programs).
#
# The -posix compilers are used on purpose: with the default win32 thread model GoogleTest does
# not build, and the modules come out the same with either.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${DS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DS_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${DS_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${DS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest and gtest_discover_tests prefix the test programs with this.
if(DS_WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DS_WINE_PROGRAM})
endif()
