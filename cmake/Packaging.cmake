# The Debian package of the frei0r transition: `cpack -G DEB` in a build folder, or the target
# `package`. It holds the install component frei0r only (the plug-in and its descriptions for
# MLT and Kdenlive), installed under /usr, where Debian's MLT looks for both.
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
set(CPACK_PACKAGE_DESCRIPTION
  "A frei0r transition, frei0r.diagonal_stretch: one picture shrinks by nearest-neighbour
sampling into a rectangle at a corner of the frame while the other fills the rest unscaled.
Progress 0 is exactly the outgoing picture, 1 exactly the incoming one; four corners, in
either direction.
.
The package holds the plug-in, its description for MLT and the composition description
that lists it in Kdenlive.")

# Only the frei0r component: the tests, the preview tool and the Windows module stay out.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};frei0r;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "melt, kdenlive")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Depends is worked out from the plug-in's own imports by dpkg-shlibdeps (package dpkg-dev, which
# CPack runs through `file`). That is decided when the package is made, not at configure time, so
# a build folder configured before dpkg-dev was installed still gets versioned dependencies.
# Without the tools, the three libraries every C++ plug-in needs, unversioned.
set(DS_PACKAGE_DEPENDS_SCRIPT ${CMAKE_BINARY_DIR}/CPackDependsOfDiagonalStretch.cmake)
file(WRITE ${DS_PACKAGE_DEPENDS_SCRIPT} [=[
find_program(DS_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(DS_FILE_COMMAND file)
if(DS_DPKG_SHLIBDEPS AND DS_FILE_COMMAND)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(WARNING "dpkg-shlibdeps or file not found (packages dpkg-dev, file): Depends is "
                  "listed without versions")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
]=])
set(CPACK_PROJECT_CONFIG_FILE ${DS_PACKAGE_DEPENDS_SCRIPT})

# No source package: the repository is the source.
set(CPACK_SOURCE_GENERATOR "")

include(CPack)
