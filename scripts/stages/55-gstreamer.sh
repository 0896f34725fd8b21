# The frei0r transition inside GStreamer's frei0r wrapper: the native build's tests labelled
# gstreamer (build/native, made by stage 10; ds_build_native finds it up to date), with
# gst-launch-1.0, the test sources and the wrapper installed.
set -euo pipefail
source scripts/lib.sh
ds_build_native
ds_require_packages gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-bad

# Headless: nothing may look for a display.
unset DISPLAY
ctest --test-dir "$DS_NATIVE_BUILD" -j "$(ds_jobs)" -L gstreamer --output-on-failure
