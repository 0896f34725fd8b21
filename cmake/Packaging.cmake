# SPDX-License-Identifier: MIT
# The Debian packages: `cpack -G DEB` in a build folder, or the target `package`, makes one package
# per install component, each with its copyright and changelog (a component of their own that
# only the package carries, below), installed under /usr:
# - diagonal-stretch-frei0r, the component frei0r: the plug-in and its descriptions for MLT and
#   Kdenlive, where Debian's MLT looks for them;
# - diagonal-stretch-ofx, the component ofx (where ds_ofx is built): the OpenFX bundle in
#   /usr/OFX/Plugins. A package of its own: its users (OpenFX hosts) and the frei0r plug-in's
#   (MLT) need nothing of each other;
# - diagonal-stretch-preview, the component preview (where the tool is built, DS_BUILD_TOOLS):
#   the preview tool in /usr/bin and its manual page;
# - diagonal-stretch-obs, the component obs (where libobs was found and ds_obs is built): the OBS
#   Studio module in OBS's system folders.
if(WIN32 OR NOT TARGET ds_frei0r)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(DS_PACKAGED_COMPONENTS frei0r)
if(TARGET ds_ofx)
  list(APPEND DS_PACKAGED_COMPONENTS ofx)
endif()
if(TARGET diagonal-stretch-preview)
  list(APPEND DS_PACKAGED_COMPONENTS preview)
endif()
if(TARGET ds_obs)
  list(APPEND DS_PACKAGED_COMPONENTS obs)
endif()
set(CPACK_PACKAGE_NAME diagonal-stretch)
set(CPACK_DEBIAN_FREI0R_PACKAGE_NAME diagonal-stretch-frei0r)
set(CPACK_DEBIAN_OFX_PACKAGE_NAME diagonal-stretch-ofx)
set(CPACK_DEBIAN_PREVIEW_PACKAGE_NAME diagonal-stretch-preview)
set(CPACK_DEBIAN_OBS_PACKAGE_NAME diagonal-stretch-obs)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(DS_PACKAGE_MAINTAINER
  "Diagonal-Stretch maintainers <maintainers@users.noreply.c-seed-b2c521db.example>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${DS_PACKAGE_MAINTAINER}")
# Each package's summary is the first line of its own description: CPack would put a common
# summary before every component's.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
# Lines of at most 80 columns in the control file (lintian's limit), each written with a
# leading space.
set(CPACK_DEBIAN_FREI0R_DESCRIPTION "diagonal stretch transition for MLT, melt and Kdenlive
A frei0r transition, frei0r.diagonal_stretch: one picture shrinks by
nearest-neighbour sampling into a rectangle at a corner of the frame while
the other fills the rest unscaled. Progress 0 is exactly the outgoing
picture, 1 exactly the incoming one; four corners, in either direction.
.
The package holds the plug-in, its description for MLT and the composition
description that lists it in Kdenlive.")
set(CPACK_DEBIAN_OFX_DESCRIPTION "diagonal stretch transition for OpenFX hosts
An OpenFX image effect, org.diagonalstretch.DiagonalStretch: one picture
shrinks by nearest-neighbour sampling into a rectangle at a corner of the
frame while the other fills the rest unscaled. It offers the Transition
context (editors) and the General context (compositors), byte, short, half
and float pixels, RGBA, RGB and Alpha.
.
The package holds the bundle DiagonalStretch.ofx.bundle in /usr/OFX/Plugins,
where OpenFX hosts on Linux look for plug-ins.")
set(CPACK_DEBIAN_PREVIEW_DESCRIPTION "diagonal stretch transition rendered into pictures and videos
diagonal-stretch-preview renders the Diagonal-Stretch transition between an
outgoing picture A and an incoming picture B, or two built-in pictures, into
PNG frames, contact sheets of every corner and direction, and one video or
animated picture (.mp4, .webm, .mkv, .gif, .webp or .apng). It calls the
effect's own render entry on frames held as a Windows host holds them, so
what it shows is what a host gets.")
set(CPACK_DEBIAN_OBS_DESCRIPTION "diagonal stretch scene transition for OBS Studio
An OBS Studio module, diagonal-stretch-obs, with the scene transition
Diagonal Stretch: one scene shrinks by nearest-neighbour sampling into a
rectangle at a corner of the frame while the other fills the rest unscaled.
Four corners, in either direction, a linear or an eased curve; drawn on the
GPU with the same pixels as the frei0r and OpenFX plug-ins.
.
The package holds the module in OBS's plug-in folder and its effect file and
texts in OBS's data folder.")
set(CPACK_PACKAGE_VENDOR "The Diagonal-Stretch developers")
# SPDX-License-Identifier: MIT (the licence of everything the package holds; LICENSE).
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# Only the components in CPACK_COMPONENTS_ALL (below).
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FREI0R_PACKAGE_SUGGESTS "melt, kdenlive")
set(CPACK_DEBIAN_OBS_PACKAGE_ENHANCES "obs-studio")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Depends is worked out from each binary's own imports by dpkg-shlibdeps (package dpkg-dev).
# CPack's own dpkg-shlibdeps run is not used: it also adds postinst and postrm scripts that run
# ldconfig for anything under /usr/lib, and a frei0r plug-in is no library in the linker's path;
# without maintainer scripts `apt remove` leaves nothing behind (no state rc). The run happens
# when the packages are made, not at configure time, so a build folder configured before dpkg-dev
# was installed still gets versioned dependencies. Without the tool, the plug-ins get the three
# libraries every C++ plug-in needs, unversioned; the preview tool's (FFmpeg's among them, whose
# package names change with their versions) cannot be guessed, so its package is not made.
set(DS_PACKAGE_DEPENDS_SCRIPT ${CMAKE_BINARY_DIR}/CPackDependsOfDiagonalStretch.cmake)
set(DS_PACKAGE_DEPENDS_CODE "set(ds_shlibdeps_folder [[${CMAKE_BINARY_DIR}/CPackShlibdeps]])\n")
string(APPEND DS_PACKAGE_DEPENDS_CODE "set(ds_packaged_binaries [[FREI0R=$<TARGET_FILE:ds_frei0r>]]")
if(TARGET ds_ofx)
  string(APPEND DS_PACKAGE_DEPENDS_CODE " [[OFX=$<TARGET_FILE:ds_ofx>]]")
endif()
if(TARGET diagonal-stretch-preview)
  string(APPEND DS_PACKAGE_DEPENDS_CODE " [[PREVIEW=$<TARGET_FILE:diagonal-stretch-preview>]]")
endif()
if(TARGET ds_obs)
  string(APPEND DS_PACKAGE_DEPENDS_CODE " [[OBS=$<TARGET_FILE:ds_obs>]]")
endif()
string(APPEND DS_PACKAGE_DEPENDS_CODE ")\n")
string(APPEND DS_PACKAGE_DEPENDS_CODE [=[
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
find_program(DS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DS_DPKG_SHLIBDEPS)
  message(WARNING "dpkg-shlibdeps not found (package dpkg-dev): Depends is listed without "
                  "versions")
endif()
foreach(ds_packaged IN LISTS ds_packaged_binaries)
  string(REPLACE "=" ";" ds_packaged ${ds_packaged})
  list(GET ds_packaged 0 ds_component)
  list(GET ds_packaged 1 ds_binary)
  if(NOT DS_DPKG_SHLIBDEPS AND ds_component STREQUAL "PREVIEW")
    message(FATAL_ERROR "dpkg-shlibdeps not found (package dpkg-dev): the preview tool's "
                        "Depends cannot be worked out without it")
  endif()
  set(CPACK_DEBIAN_${ds_component}_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  if(DS_DPKG_SHLIBDEPS)
    # dpkg-shlibdeps reads the package from debian/control in its working folder.
    set(ds_package ${CPACK_DEBIAN_${ds_component}_PACKAGE_NAME})
    file(REMOVE_RECURSE ${ds_shlibdeps_folder})
    file(WRITE ${ds_shlibdeps_folder}/debian/control
      "Source: ${ds_package}\n\nPackage: ${ds_package}\nArchitecture: any\n")
    execute_process(COMMAND ${DS_DPKG_SHLIBDEPS} -O ${ds_binary}
      WORKING_DIRECTORY ${ds_shlibdeps_folder}
      OUTPUT_VARIABLE ds_substvars RESULT_VARIABLE ds_status)
    if(NOT ds_status EQUAL 0 OR NOT ds_substvars MATCHES "shlibs:Depends=([^\n]+)")
      message(FATAL_ERROR "dpkg-shlibdeps failed on ${ds_binary} (${ds_status}): ${ds_substvars}")
    endif()
    set(CPACK_DEBIAN_${ds_component}_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
  endif()
endforeach()
]=])
# Every time in the packages (the ar members', the files') is the release archives' time, from
# the same script when the packages are made: CPack's DEB generator takes SOURCE_DATE_EPOCH from
# its environment, and would take the packaging time without it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
string(APPEND DS_PACKAGE_DEPENDS_CODE "execute_process(COMMAND [[${Python3_EXECUTABLE}]]
  [[${CMAKE_CURRENT_LIST_DIR}/release/release_time.py]] --source-dir [[${PROJECT_SOURCE_DIR}]]
  OUTPUT_VARIABLE ds_release_time OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE ds_status)
if(NOT ds_status EQUAL 0)
  message(FATAL_ERROR \"no time for the packages (release_time.py: \${ds_status})\")
endif()
set(ENV{SOURCE_DATE_EPOCH} \${ds_release_time})
")
file(GENERATE OUTPUT ${DS_PACKAGE_DEPENDS_SCRIPT} CONTENT "${DS_PACKAGE_DEPENDS_CODE}")
set(CPACK_PROJECT_CONFIG_FILE ${DS_PACKAGE_DEPENDS_SCRIPT})

# What Debian wants beside every package's files: the licence, in its machine-readable copyright
# format, and the changelog, compressed reproducibly (no name or time in the gzip header). The
# packages are native (no Debian revision in their version), so the changelog is changelog.gz.
# The OpenFX bundle's folder, /usr/OFX, is outside Debian's hierarchy: the package says so to
# lintian, with its reason, in its overrides.
# These are Debian's files, of no use under /usr/local: each package's go into a component of
# their own, <component>-debian, left out of `cmake --install` (EXCLUDE_FROM_ALL) and grouped with
# its component, so CPack makes one package of the two (the group's name is the package's key
# in the CPACK_DEBIAN_<NAME>_* settings above).
set(DS_PACKAGE_CHANGELOG_frei0r ${CMAKE_CURRENT_LIST_DIR}/package/changelog)
set(DS_PACKAGE_CHANGELOG_ofx ${CMAKE_CURRENT_LIST_DIR}/package/ofx/changelog)
set(DS_PACKAGE_CHANGELOG_preview ${CMAKE_CURRENT_LIST_DIR}/package/preview/changelog)
set(DS_PACKAGE_CHANGELOG_obs ${CMAKE_CURRENT_LIST_DIR}/package/obs/changelog)
set(CPACK_COMPONENTS_ALL "")
foreach(component IN LISTS DS_PACKAGED_COMPONENTS)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(changelog ${DS_PACKAGE_CHANGELOG_${component}})
  set(debian_files ${component}-debian)
  list(APPEND CPACK_COMPONENTS_ALL ${component} ${debian_files})
  string(TOUPPER ${debian_files} upper_debian_files)
  set(CPACK_COMPONENT_${upper}_GROUP ${component})
  set(CPACK_COMPONENT_${upper_debian_files}_GROUP ${component})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package-doc/${package})
  execute_process(COMMAND gzip -9n --stdout ${changelog}
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/package-doc/${package}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/copyright
    ${CMAKE_BINARY_DIR}/package-doc/${package}/changelog.gz
    DESTINATION share/doc/${package} COMPONENT ${debian_files} EXCLUDE_FROM_ALL)
endforeach()
if(TARGET ds_ofx)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/ofx/lintian-overrides
    DESTINATION share/lintian/overrides RENAME ${CPACK_DEBIAN_OFX_PACKAGE_NAME}
    COMPONENT ofx-debian EXCLUDE_FROM_ALL)
endif()

# No source package: the repository is the source.
set(CPACK_SOURCE_GENERATOR "")

include(CPack)
