# Builds the .deb from a build folder and unpacks it, as dpkg would lay it out, under SCRATCH:
#   cmake -DCPACK=<cpack> -DCPACK_CONFIG=<build>/CPackConfig.cmake -DSCRATCH=<folder> -P this
# SCRATCH/deb holds the package, SCRATCH/root its files.
foreach(variable CPACK CPACK_CONFIG SCRATCH)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CPACK} -G DEB --config ${CPACK_CONFIG} -B ${SCRATCH}/deb
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${status}")
endif()

file(GLOB packages ${SCRATCH}/deb/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${SCRATCH}/deb, found: ${packages}")
endif()
execute_process(COMMAND dpkg-deb -x ${packages} ${SCRATCH}/root RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed: ${status}")
endif()
