# SPDX-License-Identifier: MIT
# The contact sheet at the top of the README is the one ./scripts/demo writes, byte for byte:
#   cmake -DTOOL=<diagonal-stretch-preview> -DEXPECTED=docs/contact-sheet.png -DSCRATCH=<folder>
#         -P this
# The arguments are the demo's --grid line; change both together.
foreach(variable TOOL EXPECTED SCRATCH)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${TOOL} --grid --steps 5 --size 128x96 -o ${SCRATCH} --force
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/contact-sheet-grid.png
  ${EXPECTED} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${EXPECTED} is not what the demo writes now "
    "(${SCRATCH}/contact-sheet-grid.png): copy that file over it")
endif()
