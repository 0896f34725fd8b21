# SPDX-License-Identifier: MIT
# The OpenFX bundle around ds_ofx (included at the end of ofx/CMakeLists.txt). In the build folder
# the bundle is laid out as it is installed, so a host given the build folder in OFX_PLUGIN_PATH
# loads it from there:
#   DiagonalStretch.ofx.bundle/Contents/Info.plist                from ofx/resources/Info.plist.in
#   DiagonalStretch.ofx.bundle/Contents/Resources/org.diagonalstretch.DiagonalStretch.png
#   DiagonalStretch.ofx.bundle/Contents/<DS_OFX_ARCH>/DiagonalStretch.ofx        ds_ofx itself
# The install component ofx puts the same files in DS_OFX_INSTALL_DIR; the Debian package
# diagonal-stretch-ofx (cmake/Packaging.cmake) holds that component, and the release archive of
# the bundle (cmake/ReleaseArchive.cmake) these files with both binaries.
if(NOT TARGET ds_ofx)
  return()
endif()

set(DS_OFX_IDENTIFIER org.diagonalstretch.DiagonalStretch)
set(DS_OFX_LABEL "Diagonal Stretch")
set(DS_OFX_BINARY_NAME DiagonalStretch.ofx)
set(DS_OFX_RESOURCES ${PROJECT_SOURCE_DIR}/ofx/resources)
# Made at configure time (configure_file runs again when its source changes); the paths inside the
# bundle, for the install rules and the release archive.
set(DS_OFX_BUNDLE_RESOURCES
  Contents/Info.plist
  Contents/Resources/${DS_OFX_IDENTIFIER}.png)
configure_file(${DS_OFX_RESOURCES}/Info.plist.in ${DS_OFX_BUNDLE_DIR}/Contents/Info.plist @ONLY)
configure_file(${DS_OFX_RESOURCES}/${DS_OFX_IDENTIFIER}.png
  ${DS_OFX_BUNDLE_DIR}/Contents/Resources/${DS_OFX_IDENTIFIER}.png COPYONLY)
set_property(GLOBAL PROPERTY DS_OFX_BUNDLE_RESOURCES ${DS_OFX_BUNDLE_RESOURCES})

# ---- Install: the whole bundle into the hosts' folder ---------------------------------------
# Every Linux OFX host looks in /usr/OFX/Plugins, none under /usr/local: with CMake's default
# prefix the bundle goes there, with another prefix into <prefix>/OFX/Plugins. Windows hosts look
# in Common Files only. DS_OFX_INSTALL_DIR, when set, says where instead (relative: under the
# install prefix); empty, the folder follows the prefix each time the build is configured. STRING,
# not PATH: a relative value given with -D must stay relative.
set(DS_OFX_INSTALL_DIR "" CACHE STRING
  "Folder the OpenFX bundle is installed into (relative: under the prefix; empty: /usr/OFX/Plugins for the prefix /usr/local, else <prefix>/OFX/Plugins)")
if(DS_OFX_INSTALL_DIR)
  set(ds_ofx_install_dir ${DS_OFX_INSTALL_DIR})
elseif(WIN32)
  set(ds_ofx_install_dir "C:/Program Files/Common Files/OFX/Plugins")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(ds_ofx_install_dir /usr/OFX/Plugins)
else()
  set(ds_ofx_install_dir OFX/Plugins)
endif()
set(ds_ofx_bundle_destination ${ds_ofx_install_dir}/DiagonalStretch.ofx.bundle)

install(TARGETS ds_ofx LIBRARY DESTINATION ${ds_ofx_bundle_destination}/Contents/${DS_OFX_ARCH}
  COMPONENT ofx)
foreach(resource IN LISTS DS_OFX_BUNDLE_RESOURCES)
  get_filename_component(folder ${resource} DIRECTORY)
  install(FILES ${DS_OFX_BUNDLE_DIR}/${resource} DESTINATION ${ds_ofx_bundle_destination}/${folder}
    COMPONENT ofx)
endforeach()
if(NOT WIN32)
  # As for the frei0r plug-in: the compiler's version notes go (plain strip, as CPack runs it,
  # keeps them).
  if(IS_ABSOLUTE ${ds_ofx_install_dir})
    set(installed "\$ENV{DESTDIR}${ds_ofx_bundle_destination}")
  else()
    set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ds_ofx_bundle_destination}")
  endif()
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"${installed}/Contents/${DS_OFX_ARCH}/$<TARGET_FILE_NAME:ds_ofx>\"
    COMMAND_ERROR_IS_FATAL ANY)" COMPONENT ofx)
endif()

# ---- Tests of the bundle itself (the host tests load it: tests/ofx) -------------------------
if(NOT DS_BUILD_TESTS)
  return()
endif()
# This folder comes before the root enables testing for the tests folder.
enable_testing()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ds_check_bundle ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/check_ofx_bundle.py
  --version ${PROJECT_VERSION} --arch ${DS_OFX_ARCH})
add_test(NAME ofx_bundle_in_build_folder
  COMMAND ${ds_check_bundle} ${DS_OFX_BUNDLE_DIR} --build-folder)
if(NOT WIN32)
  if(IS_ABSOLUTE ${ds_ofx_install_dir})
    set(destination ${ds_ofx_install_dir})
  else()
    set(destination ${CMAKE_INSTALL_PREFIX}/${ds_ofx_install_dir})
  endif()
  add_test(NAME ofx_bundle_installed
    COMMAND ${ds_check_bundle} --install ${CMAKE_BINARY_DIR} --destination ${destination}
      --cmake ${CMAKE_COMMAND})
endif()
# The icon committed is what the preview tool draws (scripts/ofx-icon draws it anew); the tool's
# folder comes after this one, as the root's condition.
if(DS_BUILD_TOOLS AND NOT WIN32)
  add_test(NAME ofx_icon_is_the_tools
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:diagonal-stretch-preview>
      -DEXPECTED=${DS_OFX_RESOURCES}/${DS_OFX_IDENTIFIER}.png
      -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/ofx-icon
      -P ${DS_OFX_RESOURCES}/draw_icon.cmake)
endif()
