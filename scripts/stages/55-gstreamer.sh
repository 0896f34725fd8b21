# The frei0r transition inside GStreamer's frei0r wrapper: the native build's tests labelled
# gstreamer, with gst-launch-1.0, the test sources and the wrapper installed.
set -euo pipefail
source scripts/lib.sh
ds_require_packages gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-bad

# Headless: nothing may look for a display.
unset DISPLAY
ctest --test-dir build/native -j "$(ds_jobs)" -L gstreamer --output-on-failure
