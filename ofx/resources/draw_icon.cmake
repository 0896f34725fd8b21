# SPDX-License-Identifier: MIT
# The bundle's icon, Contents/Resources/org.diagonalstretch.DiagonalStretch.png: the transition
# half-way out of the bottom-right corner between the preview tool's two built-in pictures, 128
# pixels square (OFX hosts show it beside the effect's name).
#   cmake -DTOOL=<diagonal-stretch-preview> -DSCRATCH=<folder> -DOUTPUT=<png> -P this
#   cmake -DTOOL=<diagonal-stretch-preview> -DSCRATCH=<folder> -DEXPECTED=<png> -P this
# OUTPUT: writes the icon there (scripts/ofx-icon); EXPECTED: fails unless the icon there is what
# the tool draws now, byte for byte (the test ofx_icon_is_the_tools).
foreach(variable TOOL SCRATCH)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
if(NOT OUTPUT AND NOT EXPECTED)
  message(FATAL_ERROR "neither OUTPUT nor EXPECTED is set")
endif()

file(REMOVE_RECURSE ${SCRATCH})
execute_process(
  COMMAND ${TOOL} --at 0.5 --size 128x128 --corner bottom-right -o ${SCRATCH} --force
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(drawn ${SCRATCH}/frame-at-0.5.png)
if(OUTPUT)
  file(COPY_FILE ${drawn} ${OUTPUT})
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${drawn} ${EXPECTED}
    RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${EXPECTED} is not what the preview tool draws now (${drawn}): "
      "run scripts/ofx-icon")
  endif()
endif()
