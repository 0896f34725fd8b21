# The frei0r transition and the OpenFX plug-in for 64-bit Windows (Kdenlive, OpenFX hosts on
# Windows): diagonal_stretch.dll and DiagonalStretch.ofx.bundle/Contents/Win64/DiagonalStretch.ofx
# cross-built with MinGW-w64 into build/windows-x64 in Release, their direct tests, the OpenFX
# host tests and the core's unit tests run under Wine in a 64-bit prefix of that folder, and the
# release archives made and checked: the frei0r one, and the OpenFX bundle with both binaries,
# whose Linux binary comes from a Release build of the plug-in alone in build/release-native (the
# folder scripts/release uses; built here, so that this stage needs no other stage's folder). The
# DLL and the plug-in are left stripped, as they ship, with their debug information beside them
# (.debug); the archives and their SHA256SUMS in build/windows-x64/release. The binaries, their
# debug files and the archives are built again elsewhere: the same bytes. Last, scripts/release
# itself (tests/check_release_script.py), in a copy of the checkout.
set -euo pipefail
source scripts/lib.sh

# wine64 is Wine's 64-bit half; frei0r-plugins-dev gives the plug-in's header; unzip and
# sha256sum unpack and check the archives as a user does; g++ builds the Linux binary.
ds_require_packages "${DS_NATIVE_PACKAGES[@]}" "${DS_WINDOWS_TEST_PACKAGES[@]}" \
  g++-mingw-w64-x86-64-posix wine wine64 unzip

linux=build/release-native
ds_configure "$linux" -DCMAKE_BUILD_TYPE=Release -DDS_BUILD_TESTS=OFF -DDS_BUILD_BENCH=OFF \
  -DDS_BUILD_TOOLS=OFF
cmake --build "$linux" --target ds_ofx -j "$(ds_jobs)"
bundle=DiagonalStretch.ofx.bundle
linux_ofx=$PWD/$linux/$bundle/Contents/Linux-x86-64/DiagonalStretch.ofx

build=build/windows-x64
configure=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake
  -DCMAKE_BUILD_TYPE=Release "-DDS_OFX_LINUX_BINARY=$linux_ofx")
ds_configure "$build" "${configure[@]}"
cmake --build "$build" -j "$(ds_jobs)"

# As in the 32-bit stage; the 64-bit prefix lives in this build folder, apart from the 32-bit
# build's.
ds_start_wine "$build"
ctest --test-dir "$build" -j "$(ds_jobs)" --output-on-failure
archive=$(cd "$build" && ls release/*-windows-x64.zip)
ofx_archive=$(cd "$build" && ls release/*-ofx.zip)
win64_ofx=$bundle/Contents/Win64/DiagonalStretch.ofx
ds_log "DLL: $build/diagonal_stretch.dll ($(stat -c %s "$build/diagonal_stretch.dll") bytes)," \
  "OpenFX plug-in: $build/$win64_ofx ($(stat -c %s "$build/$win64_ofx") bytes), each with its" \
  "debug information beside it (.debug); archives: $build/$archive, $build/$ofx_archive"

ds_check_reproducible "$build" "ds_frei0r ds_ofx release-archive ofx-release-archive" \
  diagonal_stretch.dll diagonal_stretch.dll.debug "$win64_ofx" "$win64_ofx.debug" "$archive" \
  "$ofx_archive" -- "${configure[@]}"

# scripts/release as a releaser runs it, on a copy of the checkout's tracked files in a scratch
# folder of its own: a tree without git, refusals, the old archives kept, a relative OUT.
if [ -e .git ]; then
  ds_require_packages git
  python3 tests/check_release_script.py "$PWD"
else
  ds_log "not a git checkout: no copy of it for scripts/release's test, skipped"
fi
