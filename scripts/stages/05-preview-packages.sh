# Libraries of the preview tool (tools/preview), installed before the native build compiles and
# tests it: stb for reading pictures, libpng for the tests' PNG files, CLI11 for the command line,
# libdeflate for compressing PNG files, FFmpeg's libraries for videos and animations.
set -euo pipefail
source scripts/lib.sh
ds_require_packages libstb-dev libpng-dev libcli11-dev pkg-config libdeflate-dev \
  libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libavutil-dev
