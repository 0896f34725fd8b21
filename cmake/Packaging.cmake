# SPDX-License-Identifier: MIT
# The Debian package of the frei0r transition: `cpack -G DEB` in a build folder, or the target
# `package`. It holds the install component frei0r only (the plug-in and its descriptions for
# MLT and Kdenlive) with its copyright and changelog, installed under /usr, where Debian's MLT
# looks for the plug-in and its description.
if(WIN32 OR NOT TARGET ds_frei0r)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME diagonal-stretch-frei0r)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(DS_PACKAGE_MAINTAINER
  "Diagonal-Stretch maintainers <maintainers@users.noreply.c-seed-b2c521db.example>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${DS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "diagonal stretch transition for MLT, melt and Kdenlive")
# Lines of at most 80 columns in the control file (lintian's limit), each written with a
# leading space.
set(CPACK_PACKAGE_DESCRIPTION
  "A frei0r transition, frei0r.diagonal_stretch: one picture shrinks by
nearest-neighbour sampling into a rectangle at a corner of the frame while
the other fills the rest unscaled. Progress 0 is exactly the outgoing
picture, 1 exactly the incoming one; four corners, in either direction.
.
The package holds the plug-in, its description for MLT and the composition
description that lists it in Kdenlive.")
set(CPACK_PACKAGE_VENDOR "The Diagonal-Stretch developers")
# SPDX-License-Identifier: MIT (the licence of everything the package holds; LICENSE).
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# Only the frei0r component: the tests, the preview tool and the Windows module stay out.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};frei0r;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "melt, kdenlive")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Depends is worked out from the plug-in's own imports by dpkg-shlibdeps (package dpkg-dev).
# CPack's own dpkg-shlibdeps run is not used: it also adds postinst and postrm scripts that run
# ldconfig for anything under /usr/lib, and a frei0r plug-in is no library in the linker's path;
# without maintainer scripts `apt remove` leaves nothing behind (no state rc). The run happens
# when the package is made, not at configure time, so a build folder configured before dpkg-dev
# was installed still gets versioned dependencies. Without the tool, the three libraries every
# C++ plug-in needs, unversioned.
set(DS_PACKAGE_DEPENDS_SCRIPT ${CMAKE_BINARY_DIR}/CPackDependsOfDiagonalStretch.cmake)
set(DS_PACKAGE_DEPENDS_CODE "set(ds_shlibdeps_folder [[${CMAKE_BINARY_DIR}/CPackShlibdeps]])\n")
string(APPEND DS_PACKAGE_DEPENDS_CODE [=[
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
find_program(DS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DS_DPKG_SHLIBDEPS)
  # dpkg-shlibdeps reads the package from debian/control in its working folder.
  file(REMOVE_RECURSE ${ds_shlibdeps_folder})
  file(WRITE ${ds_shlibdeps_folder}/debian/control
    "Source: ${CPACK_PACKAGE_NAME}\n\nPackage: ${CPACK_PACKAGE_NAME}\nArchitecture: any\n")
  execute_process(COMMAND ${DS_DPKG_SHLIBDEPS} -O $<TARGET_FILE:ds_frei0r>
    WORKING_DIRECTORY ${ds_shlibdeps_folder}
    OUTPUT_VARIABLE ds_substvars RESULT_VARIABLE ds_status)
  if(NOT ds_status EQUAL 0 OR NOT ds_substvars MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps failed (${ds_status}): ${ds_substvars}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
else()
  message(WARNING "dpkg-shlibdeps not found (package dpkg-dev): Depends is listed without "
                  "versions")
endif()
]=])
file(GENERATE OUTPUT ${DS_PACKAGE_DEPENDS_SCRIPT} CONTENT "${DS_PACKAGE_DEPENDS_CODE}")
set(CPACK_PROJECT_CONFIG_FILE ${DS_PACKAGE_DEPENDS_SCRIPT})

# What Debian wants beside every package's files: the licence, in its machine-readable copyright
# format, and the changelog, compressed reproducibly (no name or time in the gzip header). The
# package is native (no Debian revision in its version), so the changelog is changelog.gz.
set(DS_PACKAGE_DOC_DIR share/doc/${CPACK_PACKAGE_NAME})
set(DS_PACKAGE_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/package/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DS_PACKAGE_CHANGELOG})
execute_process(COMMAND gzip -9n --stdout ${DS_PACKAGE_CHANGELOG}
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/copyright ${CMAKE_BINARY_DIR}/changelog.gz
  DESTINATION ${DS_PACKAGE_DOC_DIR} COMPONENT frei0r)

# No source package: the repository is the source.
set(CPACK_SOURCE_GENERATOR "")

include(CPack)
