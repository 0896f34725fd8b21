# Libraries of the preview tool (tools/preview), installed before the native build compiles and
# tests it: stb for reading pictures, libpng for writing them, CLI11 for the command line.
set -euo pipefail
source scripts/lib.sh
ds_require_packages libstb-dev libpng-dev libcli11-dev
