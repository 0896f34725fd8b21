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
