# SPDX-License-Identifier: MIT
# The release archive of this build's frei0r plug-in, made with the plug-in (target
# release-archive, part of the default build) in <build>/release with its SHA256SUMS:
#   diagonal-stretch-<version>-windows-x64.zip   in the 64-bit Windows build, laid out as
#       Kdenlive's install folder on Windows (the one holding bin\kdenlive.exe), where its MLT
#       and Kdenlive read them: lib/frei0r-1/diagonal_stretch.dll,
#       bin/data/kdenlive/transitions/frei0r_diagonal_stretch.xml; README.txt and LICENSE in
#       share/doc/diagonal-stretch-frei0r, away from Kdenlive's program folder (bin)
#   diagonal-stretch-<version>-linux-x86_64.tar.gz   in the native x86-64 Linux build, laid out
#       as installed under a prefix: lib/frei0r-1/diagonal_stretch.so, both descriptions
#       (share/mlt-7/frei0r, share/kdenlive/transitions), share/doc/diagonal-stretch-frei0r/LICENSE
# tests/release_archive_folders.json says, for each, which folders the hosts read each kind of
# file from, and the archive's test checks every entry against it.
#   diagonal-stretch-<version>-ofx.zip   in the 64-bit Windows build given a native build's OpenFX
#       binary (DS_OFX_LINUX_BINARY): DiagonalStretch.ofx.bundle with Contents/Win64 and
#       Contents/Linux-x86-64/DiagonalStretch.ofx, Contents/Info.plist, Contents/Resources,
#       README.txt, LICENSE; for OpenFX hosts on Windows and Linux alike
# scripts/release makes all three and puts them side by side with one SHA256SUMS.
if(NOT TARGET ds_frei0r)
  return()
endif()
if(WIN32)  # the 64-bit build: the 32-bit one has no frei0r plug-in
  set(DS_RELEASE_PLATFORM windows-x64)
  set(DS_RELEASE_ENDING zip)
elseif(DS_X86_64_LINUX)  # set by the root
  set(DS_RELEASE_PLATFORM linux-x86_64)
  set(DS_RELEASE_ENDING tar.gz)
else()
  return()
endif()

set(DS_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(DS_RELEASE_ARCHIVE
  ${DS_RELEASE_DIR}/diagonal-stretch-${PROJECT_VERSION}-${DS_RELEASE_PLATFORM}.${DS_RELEASE_ENDING})
set(DS_RELEASE_TOOL ${CMAKE_CURRENT_LIST_DIR}/release/release_archive.py)
set(DS_KDENLIVE_XML ${PROJECT_SOURCE_DIR}/frei0r/kdenlive/frei0r_diagonal_stretch.xml)
set(DS_MLT_YML ${PROJECT_SOURCE_DIR}/frei0r/transition_frei0r.diagonal_stretch.yml)
set(DS_RELEASE_STAGING ${CMAKE_BINARY_DIR}/release-staging)
# The documents' folder, under the prefix (Linux) or Kdenlive's folder (Windows) the archive is
# unpacked into: beside the files the hosts read, never among them.
set(DS_RELEASE_DOC share/doc/diagonal-stretch-frei0r)
set(DS_RELEASE_FOLDERS ${PROJECT_SOURCE_DIR}/tests/release_archive_folders.json)

if(DS_RELEASE_PLATFORM STREQUAL "windows-x64")
  # The DLL is stripped already, as it ships; its debug file stays in the build folder.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/release/README-windows.txt
    ${DS_RELEASE_STAGING}/README.txt @ONLY)
  # Unpacked into Kdenlive's install folder: the DLL where its MLT looks (<install>\lib\frei0r-1),
  # the description where Kdenlive's own lie (its program folder's data\kdenlive\transitions).
  set(DS_RELEASE_ENTRIES
    lib/frei0r-1/diagonal_stretch.dll=$<TARGET_FILE:ds_frei0r>
    bin/data/kdenlive/transitions/frei0r_diagonal_stretch.xml=${DS_KDENLIVE_XML}
    ${DS_RELEASE_DOC}/README.txt=${DS_RELEASE_STAGING}/README.txt
    ${DS_RELEASE_DOC}/LICENSE=${PROJECT_SOURCE_DIR}/LICENSE)
  set(DS_RELEASE_PREPARE "")
else()
  # Stripped as the .deb ships it: no symbols beyond the dynamic ones, no compiler notes.
  set(DS_RELEASE_SO ${DS_RELEASE_STAGING}/diagonal_stretch.so)
  set(DS_RELEASE_PREPARE COMMAND ${CMAKE_OBJCOPY} --strip-unneeded --remove-section=.comment
    $<TARGET_FILE:ds_frei0r> ${DS_RELEASE_SO})
  set(DS_RELEASE_ENTRIES
    lib/frei0r-1/diagonal_stretch.so=${DS_RELEASE_SO}
    share/mlt-7/frei0r/transition_frei0r.diagonal_stretch.yml=${DS_MLT_YML}
    share/kdenlive/transitions/frei0r_diagonal_stretch.xml=${DS_KDENLIVE_XML}
    ${DS_RELEASE_DOC}/LICENSE=${PROJECT_SOURCE_DIR}/LICENSE)
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Made on every build (it takes a moment): the time in it is release_time.py's (in a checkout the
# last commit's), which no file the build knows of tells.
add_custom_target(release-archive ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DS_RELEASE_STAGING}
  ${DS_RELEASE_PREPARE}
  COMMAND ${Python3_EXECUTABLE} ${DS_RELEASE_TOOL} ${DS_RELEASE_ARCHIVE}
    --source-dir ${PROJECT_SOURCE_DIR} ${DS_RELEASE_ENTRIES}
  BYPRODUCTS ${DS_RELEASE_ARCHIVE} ${DS_RELEASE_DIR}/SHA256SUMS
  COMMENT "Release archive ${DS_RELEASE_ARCHIVE}"
  VERBATIM)
add_dependencies(release-archive ds_frei0r)

# ---- The OpenFX bundle with both binaries --------------------------------------------------
# Made in the Windows build, whose binary is built here; the Linux one comes from a native build
# folder (scripts/stages/35-windows-x64.sh and scripts/release build one in Release), stripped
# here as the .deb ships it, with the native binutils (MinGW's objcopy reads no ELF).
if(DS_RELEASE_PLATFORM STREQUAL "windows-x64" AND TARGET ds_ofx)
  set(DS_OFX_LINUX_BINARY "" CACHE FILEPATH
    "A native build's DiagonalStretch.ofx.bundle/Contents/Linux-x86-64/DiagonalStretch.ofx, for the OpenFX release archive with both binaries (empty: no such archive)")
endif()
if(DS_RELEASE_PLATFORM STREQUAL "windows-x64" AND TARGET ds_ofx AND DS_OFX_LINUX_BINARY)
  find_program(DS_NATIVE_OBJCOPY objcopy NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(DS_OFX_ARCHIVE ${DS_RELEASE_DIR}/diagonal-stretch-${PROJECT_VERSION}-ofx.zip)
  set(staging ${DS_RELEASE_STAGING}/ofx)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/release/README-ofx.txt ${staging}/README.txt @ONLY)
  set(bundle DiagonalStretch.ofx.bundle)
  get_property(resources GLOBAL PROPERTY DS_OFX_BUNDLE_RESOURCES)
  set(DS_OFX_ARCHIVE_ENTRIES
    ${bundle}/Contents/Linux-x86-64/DiagonalStretch.ofx=${staging}/DiagonalStretch.ofx
    ${bundle}/Contents/Win64/DiagonalStretch.ofx=$<TARGET_FILE:ds_ofx>
    README.txt=${staging}/README.txt
    LICENSE=${PROJECT_SOURCE_DIR}/LICENSE)
  foreach(resource IN LISTS resources)
    list(APPEND DS_OFX_ARCHIVE_ENTRIES ${bundle}/${resource}=${DS_OFX_BUNDLE_DIR}/${resource})
  endforeach()
  add_custom_target(ofx-release-archive ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staging}
    COMMAND ${DS_NATIVE_OBJCOPY} --strip-unneeded --remove-section=.comment
      ${DS_OFX_LINUX_BINARY} ${staging}/DiagonalStretch.ofx
    COMMAND ${Python3_EXECUTABLE} ${DS_RELEASE_TOOL} ${DS_OFX_ARCHIVE}
      --source-dir ${PROJECT_SOURCE_DIR} ${DS_OFX_ARCHIVE_ENTRIES}
    BYPRODUCTS ${DS_OFX_ARCHIVE}
    COMMENT "Release archive ${DS_OFX_ARCHIVE}"
    VERBATIM)
  # After the frei0r archive: each run writes SHA256SUMS of every archive in the folder.
  add_dependencies(ofx-release-archive ds_ofx release-archive)
  if(DS_BUILD_TESTS)
    add_test(NAME ofx_release_archive_layout
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/check_release_archive.py
        ${DS_OFX_ARCHIVE} --ofx-bundle ${PROJECT_VERSION} --tool ${DS_RELEASE_TOOL}
        --source-dir ${PROJECT_SOURCE_DIR} --folders ${DS_RELEASE_FOLDERS}
        ${DS_OFX_ARCHIVE_ENTRIES})
  endif()
endif()

# ---- The OBS Studio module, in OBS's per-user layout ------------------------------------------
# diagonal-stretch-<version>-obs-linux-x86_64.tar.gz holds the folder diagonal-stretch-obs as the
# build folder lays it out (obs-plugins/), to unpack into ~/.config/obs-studio/plugins/: the module
# stripped as the .deb ships it, its data folder, and LICENSE inside the folder.
if(DS_RELEASE_PLATFORM STREQUAL "linux-x86_64" AND TARGET ds_obs)
  set(DS_OBS_ARCHIVE ${DS_RELEASE_DIR}/diagonal-stretch-${PROJECT_VERSION}-obs-linux-x86_64.tar.gz)
  set(staging ${DS_RELEASE_STAGING}/obs)
  set(module diagonal-stretch-obs)
  set(DS_OBS_ARCHIVE_ENTRIES
    ${module}/bin/64bit/${module}.so=${staging}/${module}.so
    ${module}/LICENSE=${PROJECT_SOURCE_DIR}/LICENSE)
  get_property(data_files GLOBAL PROPERTY DS_OBS_DATA_FILES)
  foreach(file IN LISTS data_files)
    list(APPEND DS_OBS_ARCHIVE_ENTRIES ${module}/data/${file}=${PROJECT_SOURCE_DIR}/obs/data/${file})
  endforeach()
  add_custom_target(obs-release-archive ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staging}
    COMMAND ${CMAKE_OBJCOPY} --strip-unneeded --remove-section=.comment $<TARGET_FILE:ds_obs>
      ${staging}/${module}.so
    COMMAND ${Python3_EXECUTABLE} ${DS_RELEASE_TOOL} ${DS_OBS_ARCHIVE}
      --source-dir ${PROJECT_SOURCE_DIR} ${DS_OBS_ARCHIVE_ENTRIES}
    BYPRODUCTS ${DS_OBS_ARCHIVE}
    COMMENT "Release archive ${DS_OBS_ARCHIVE}"
    VERBATIM)
  # After the frei0r archive: each run writes SHA256SUMS of every archive in the folder.
  add_dependencies(obs-release-archive ds_obs release-archive)
  if(DS_BUILD_TESTS)
    add_test(NAME obs_release_archive_layout
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/check_release_archive.py
        ${DS_OBS_ARCHIVE} --tool ${DS_RELEASE_TOOL} --source-dir ${PROJECT_SOURCE_DIR}
        ${DS_OBS_ARCHIVE_ENTRIES})
    set_tests_properties(obs_release_archive_layout PROPERTIES LABELS obs)
  endif()
endif()

# The archive unpacked and checked; the Linux one is also used by melt (label melt, run by the
# melt stage, which installs melt).
if(DS_BUILD_TESTS)
  add_test(NAME release_archive_layout
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/check_release_archive.py
      ${DS_RELEASE_ARCHIVE} --tool ${DS_RELEASE_TOOL} --source-dir ${PROJECT_SOURCE_DIR}
      --folders ${DS_RELEASE_FOLDERS} ${DS_RELEASE_ENTRIES})
  if(DS_RELEASE_PLATFORM STREQUAL "linux-x86_64")
    add_test(NAME release_archive_in_melt
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/check_release_archive.py
        ${DS_RELEASE_ARCHIVE} --melt --tool ${DS_RELEASE_TOOL} --source-dir ${PROJECT_SOURCE_DIR}
        ${DS_RELEASE_ENTRIES})
    set_tests_properties(release_archive_in_melt PROPERTIES LABELS melt)
  endif()
endif()
