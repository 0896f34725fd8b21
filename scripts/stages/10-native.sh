# Native build (g++) with the unit tests.
set -euo pipefail
source scripts/lib.sh
ds_require_packages cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev frei0r-plugins-dev \
  python3-yaml # the description files' check

cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build build/native -j "$(ds_jobs)"
# The tests inside melt and GStreamer run in their own stages, which install them.
ctest --test-dir build/native -j "$(ds_jobs)" -LE "melt|gstreamer" --output-on-failure
