# The frei0r transition inside Debian's melt: the native build's tests labelled melt, with the
# real melt and frei0r-plugins installed.
set -euo pipefail
source scripts/lib.sh
ds_require_packages melt frei0r-plugins dpkg-dev file

# Headless: melt must not look for a display.
unset DISPLAY
ctest --test-dir build/native -j "$(ds_jobs)" -L melt --output-on-failure
