# Builds the .debs from a build folder with one run of CPack and unpacks each one named, as dpkg
# would lay it out, under SCRATCH:
#   cmake -DCPACK=<cpack> -DCPACK_CONFIG=<build>/CPackConfig.cmake -DSCRATCH=<folder>
#         -DPACKAGES=<name;...> -P this
# SCRATCH/<name>/deb holds the package <name>, SCRATCH/<name>/root its files.
foreach(variable CPACK CPACK_CONFIG SCRATCH PACKAGES)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CPACK} -G DEB --config ${CPACK_CONFIG} -B ${SCRATCH}/cpack
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${status}")
endif()

foreach(name IN LISTS PACKAGES)
  file(GLOB packages ${SCRATCH}/cpack/${name}_*.deb)
  list(LENGTH packages count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one ${name}_*.deb in ${SCRATCH}/cpack, found: ${packages}")
  endif()
  file(COPY ${packages} DESTINATION ${SCRATCH}/${name}/deb)
  execute_process(COMMAND dpkg-deb -x ${packages} ${SCRATCH}/${name}/root RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${packages} failed: ${status}")
  endif()
endforeach()
