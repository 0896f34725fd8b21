# The frei0r transition inside Debian's melt and its Debian package: the native build's tests
# labelled melt, with the real melt and frei0r-plugins installed, dpkg-dev to make the package,
# lintian to judge it and python3-yaml to read what melt -query shows of it.
set -euo pipefail
source scripts/lib.sh
ds_require_packages melt frei0r-plugins dpkg-dev lintian python3-yaml

# Headless: melt must not look for a display.
unset DISPLAY
ctest --test-dir build/native -j "$(ds_jobs)" -L melt --output-on-failure
