# Native build (g++) with the unit tests and the preview tool's, in build/native (ds_build_native:
# the melt and GStreamer stages run that folder's tests of their labels), its frei0r plug-in
# diagonal_stretch.so, its OpenFX plug-in DiagonalStretch.ofx (in the bundle's folder) and release
# archive built again elsewhere (the same bytes), and the preview tool in Release as the README
# builds it.
set -euo pipefail
source scripts/lib.sh

ds_build_native
# The tests inside melt, GStreamer and OBS run in their own stages, which install them.
ctest --test-dir "$DS_NATIVE_BUILD" -j "$(ds_jobs)" -LE "melt|gstreamer|obs" --output-on-failure

# Where libobs is installed (a machine that ran the OBS stage before), the folder also makes the
# OBS module's archive: built and compared too.
targets="ds_frei0r ds_ofx release-archive"
mapfile -t archives < <(cd "$DS_NATIVE_BUILD" && ls release/*.tar.gz)
for archive in "${archives[@]}"; do
  case $archive in *-obs-linux-x86_64.tar.gz) targets+=" obs-release-archive" ;; esac
done
ds_check_reproducible "$DS_NATIVE_BUILD" "$targets" diagonal_stretch.so \
  DiagonalStretch.ofx.bundle/Contents/Linux-x86-64/DiagonalStretch.ofx "${archives[@]}" --

# The demo and the README's build of the tool alone use Release (-O3), where GCC 12 warns where
# it does not at -O2 (warnings are errors in our code): build the tool that way too.
ds_configure build/tool -DCMAKE_BUILD_TYPE=Release -DDS_BUILD_TESTS=OFF -DDS_BUILD_BENCH=OFF
cmake --build build/tool --target diagonal-stretch-preview -j "$(ds_jobs)"
