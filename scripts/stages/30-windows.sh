# Windows module: cross-built with MinGW-w64 into build/windows in Release, tested under Wine.
# The module is left at build/windows/diagonal_stretch.lmo (stripped, as it ships) with its debug
# information in diagonal_stretch.lmo.debug beside it; both are built again elsewhere: the same
# bytes.
set -euo pipefail
source scripts/lib.sh

ds_require_architecture i386 # Wine's 32-bit half
ds_require_packages "${DS_CMAKE_PACKAGES[@]}" "${DS_WINDOWS_TEST_PACKAGES[@]}" g++-mingw-w64-i686 \
  wine wine32:i386

build=build/windows
configure=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake -DCMAKE_BUILD_TYPE=Release)
ds_configure "$build" "${configure[@]}"
cmake --build "$build" -j "$(ds_jobs)"

ds_start_wine "$build"
ctest --test-dir "$build" -j "$(ds_jobs)" --output-on-failure
ds_log "module: $build/diagonal_stretch.lmo ($(stat -c %s "$build/diagonal_stretch.lmo") bytes)," \
  "debug information: $build/diagonal_stretch.lmo.debug" \
  "($(stat -c %s "$build/diagonal_stretch.lmo.debug") bytes)"

ds_check_reproducible "$build" ds_module diagonal_stretch.lmo diagonal_stretch.lmo.debug -- \
  "${configure[@]}"
