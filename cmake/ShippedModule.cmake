# A Windows module as it ships: the same bytes from the same sources (no link time stamp), and
# stripped, its debug information in <file>.debug beside it, named with its CRC in the module's
# .gnu_debuglink so that gdb (or a crash report read later) finds it. Everything the tests load
# and check is the stripped file. The code linked in must be built with -g for the debug file to
# hold anything.
function(ds_ship_stripped target)
  target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
  # objcopy and strip stamp a PE file with the current time unless SOURCE_DATE_EPOCH says
  # otherwise; 0 keeps the linker's empty stamp.
  set(no_stamp ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${no_stamp} ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}>
            $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${no_stamp} ${CMAKE_STRIP} --strip-all $<TARGET_FILE_NAME:${target}>
    COMMAND ${no_stamp} ${CMAKE_OBJCOPY}
            --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Debug information of $<TARGET_FILE_NAME:${target}> into its own file; the module stripped"
    VERBATIM)
endfunction()

# A plug-in a host loads (the frei0r module, the OpenFX binary): only the routines of its
# contract leave it (VERSION_SCRIPT for ELF, DEF for Windows), unused sections are dropped, and
# every symbol is resolved at link time (sanitizer builds leave their run-time to the program that
# loads the plug-in, so its symbols stay undefined until then). ELF plug-ins are hardened as
# Debian builds its packages: every symbol bound at load time (with relro, the linker's default
# here, the relocations are then read-only); Windows ones ship stripped (ds_ship_stripped).
function(ds_host_plugin target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION_SCRIPT;DEF" "")
  if(WIN32)
    target_sources(${target} PRIVATE ${arg_DEF})
    target_link_options(${target} PRIVATE -Wl,--gc-sections)
    ds_ship_stripped(${target})
  else()
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${arg_VERSION_SCRIPT} -Wl,--gc-sections -Wl,-z,relro -Wl,-z,now)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_VERSION_SCRIPT})
  endif()
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# The code of a shipped binary, the core and the platform layer included (set beside each target,
# once):
#   ds_shipped_code(TARGET... [UNFORTIFIED])
# On Windows, -g in every build type: the debug file beside the stripped binary
# (ds_ship_stripped) is made from it. On ELF, glibc's checked string and memory routines wherever
# the compiler knows a buffer's size; fortify needs the optimiser (it warns otherwise, an error
# here) and gets in the sanitizers' way, so Debug and sanitizer builds go without it, and flags
# given by the builder (dpkg-buildflags) win. (MinGW's fortified routines would need its libssp.)
# UNFORTIFIED: the platform layer and the host stand-in have never been built fortified; doing so
# changes the shipped code, a change to make and test on its own.
function(ds_shipped_code)
  cmake_parse_arguments(PARSE_ARGV 0 arg "UNFORTIFIED" "" "")
  foreach(target IN LISTS arg_UNPARSED_ARGUMENTS)
    if(WIN32)
      target_compile_options(${target} PRIVATE -g)
    elseif(NOT arg_UNFORTIFIED AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=|_FORTIFY_SOURCE")
      target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    endif()
  endforeach()
endfunction()
