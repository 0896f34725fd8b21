# Windows module: cross-built with MinGW-w64 into build/windows in Release, tested under Wine.
# The module is left at build/windows/diagonal_stretch.lmo (stripped, as it ships) with its debug
# information in diagonal_stretch.lmo.debug beside it.
set -euo pipefail
source scripts/lib.sh

ds_require_architecture i386  # Wine's 32-bit half
ds_require_packages cmake ninja-build googletest g++-mingw-w64-i686 wine wine32:i386 python3-pefile

build=build/windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$build" -j "$(ds_jobs)"

# The prefix lives in the build folder (its settings come from the configure step). A persistent
# wineserver, started detached before the tests, keeps Wine's background services alive between
# test programs: otherwise each test waits about two seconds for services that hold its output
# pipes. The prefix is booted once here, so tests running in parallel find it ready.
source "$build/wine-env.sh"
mkdir -p "$WINEPREFIX"
wineserver -k >/dev/null 2>&1 || true  # a server left behind by an interrupted run
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -u </dev/null >/dev/null 2>&1

ctest --test-dir "$build" -j "$(ds_jobs)" --output-on-failure
ds_log "module: $build/diagonal_stretch.lmo ($(stat -c %s "$build/diagonal_stretch.lmo") bytes)," \
  "debug information: $build/diagonal_stretch.lmo.debug"
