# The frei0r transition for 64-bit Windows (Kdenlive on Windows): diagonal_stretch.dll
# cross-built with MinGW-w64 into build/windows-x64 in Release, its direct tests and the core's
# unit tests run under Wine in a 64-bit prefix of that folder, and its release archive made and
# checked. The DLL is left at build/windows-x64/diagonal_stretch.dll (stripped, as it ships)
# with its debug information in diagonal_stretch.dll.debug beside it; the archive and its
# SHA256SUMS in build/windows-x64/release. The DLL, its debug file and the archive are built
# again elsewhere: the same bytes.
set -euo pipefail
source scripts/lib.sh

# wine64 is Wine's 64-bit half; frei0r-plugins-dev gives the plug-in's header; unzip and
# sha256sum unpack and check the archive as a user does.
ds_require_packages "${DS_CMAKE_PACKAGES[@]}" "${DS_WINDOWS_TEST_PACKAGES[@]}" \
  g++-mingw-w64-x86-64-posix wine wine64 frei0r-plugins-dev python3 unzip

build=build/windows-x64
configure=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake
  -DCMAKE_BUILD_TYPE=Release)
ds_configure "$build" "${configure[@]}"
cmake --build "$build" -j "$(ds_jobs)"

# As in the 32-bit stage; the 64-bit prefix lives in this build folder, apart from the 32-bit
# build's.
ds_start_wine "$build"
ctest --test-dir "$build" -j "$(ds_jobs)" --output-on-failure
archive=$(cd "$build" && ls release/*.zip)
ds_log "DLL: $build/diagonal_stretch.dll ($(stat -c %s "$build/diagonal_stretch.dll") bytes)," \
  "debug information: $build/diagonal_stretch.dll.debug; archive: $build/$archive"

ds_check_reproducible "$build" "ds_frei0r release-archive" diagonal_stretch.dll \
  diagonal_stretch.dll.debug "$archive" -- "${configure[@]}"
