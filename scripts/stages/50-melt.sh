# The frei0r transition inside Debian's melt, and the Debian packages (the frei0r plug-in's, the
# OpenFX bundle's and the preview tool's): the native build's tests labelled melt (build/native,
# made by stage 10; ds_build_native finds it up to date), with the real melt and frei0r-plugins
# installed, dpkg-dev to make the packages, lintian to judge them and man-db to read the preview
# tool's manual page.
set -euo pipefail
source scripts/lib.sh
ds_build_native
ds_require_packages "${DS_MELT_PACKAGES[@]}" dpkg-dev lintian man-db

# Headless: melt must not look for a display.
unset DISPLAY
ctest --test-dir "$DS_NATIVE_BUILD" -j "$(ds_jobs)" -L melt --output-on-failure
