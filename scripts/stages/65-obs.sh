# The OBS Studio module inside libobs, headless: libobs (Debian's libobs-dev) under an Xvfb of this
# stage's own with Mesa's llvmpipe, in a build folder of its own, build/obs (stage 10's
# build/native may have been configured before libobs was installed, and builds no module then).
# The tests labelled obs: every frame against the reference, the module's settings and texts as
# OBS reads them from its per-user and its system layout, the Debian package under lintian and
# loaded from its unpacked files, and the release archive of the per-user layout.
set -euo pipefail
source scripts/lib.sh

# dpkg-dev and lintian make and judge the package; binutils' nm and objdump read its module.
ds_require_packages "${DS_NATIVE_PACKAGES[@]}" libgtest-dev libgmock-dev libobs-dev xvfb xauth \
  libegl-mesa0 libgl1-mesa-dri dpkg-dev lintian

build=build/obs
ds_configure "$build" -DDS_BUILD_TOOLS=OFF -DDS_BUILD_BENCH=OFF
# CPack packs every component, so the frei0r and OpenFX plug-ins are built too (a few seconds).
cmake --build "$build" -j "$(ds_jobs)" --target ds_obs ds_obs_host_tests obs-release-archive \
  ds_frei0r ds_ofx

# A display number nobody uses; the server goes when the stage ends, however it ends.
display=99
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done

DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1 \
  ctest --test-dir "$build" -j "$(ds_jobs)" -L obs --output-on-failure
ds_log "OBS module: $build/obs-plugins/diagonal-stretch-obs (the per-user layout), archive:" \
  "$(ls "$build"/release/*-obs-linux-x86_64.tar.gz)"
