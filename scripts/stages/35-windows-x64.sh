# The frei0r transition for 64-bit Windows (Kdenlive on Windows): diagonal_stretch.dll
# cross-built with MinGW-w64 into build/windows-x64 in Release, its direct tests and the core's
# unit tests run under Wine in a 64-bit prefix of that folder, and its release archive made and
# checked. The DLL is left at build/windows-x64/diagonal_stretch.dll (stripped, as it ships)
# with its debug information in diagonal_stretch.dll.debug beside it; the archive and its
# SHA256SUMS in build/windows-x64/release.
set -euo pipefail
source scripts/lib.sh

# wine64 is Wine's 64-bit half; frei0r-plugins-dev gives the plug-in's header; unzip and
# sha256sum unpack and check the archive as a user does.
ds_require_packages cmake ninja-build googletest g++-mingw-w64-x86-64-posix wine wine64 \
  python3-pefile frei0r-plugins-dev unzip

build=build/windows-x64
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$build" -j "$(ds_jobs)"

# As in the 32-bit stage: a persistent wineserver keeps Wine's services alive between test
# programs, and the prefix is booted once before the tests run in parallel. The 64-bit prefix
# lives in this build folder, apart from the 32-bit build's.
source "$build/wine-env.sh"
mkdir -p "$WINEPREFIX"
wineserver -k >/dev/null 2>&1 || true  # a server left behind by an interrupted run
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -u </dev/null >/dev/null 2>&1

ctest --test-dir "$build" -j "$(ds_jobs)" --output-on-failure
ds_log "DLL: $build/diagonal_stretch.dll ($(stat -c %s "$build/diagonal_stretch.dll") bytes)," \
  "debug information: $build/diagonal_stretch.dll.debug; archive: $(ls "$build"/release/*.zip)"
