# The frei0r transition inside Debian's melt, and the Debian packages (the frei0r plug-in's, the
# OpenFX bundle's and the preview tool's): the native build's tests labelled melt (build/native,
# made by stage 10; ds_build_native finds it up to date), with the real melt and frei0r-plugins
# installed, dpkg-dev to make the packages, lintian to judge them and man-db to read the preview
# tool's manual page; the packages made a second time, the same bytes.
set -euo pipefail
source scripts/lib.sh
ds_build_native
ds_require_packages "${DS_MELT_PACKAGES[@]}" dpkg-dev lintian man-db

# Headless: melt must not look for a display.
unset DISPLAY
ctest --test-dir "$DS_NATIVE_BUILD" -j "$(ds_jobs)" -L melt --output-on-failure

# The packages made again by another run of CPack, a second later so that a packaging time
# would show: the same bytes as the tests' (every time in them is the release time).
packaged=$DS_NATIVE_BUILD/tests/package/unpacked-debs/cpack
again=$(mktemp -d "${TMPDIR:-/tmp}/ds-packages-again.XXXXXX")
sleep 1
cpack -G DEB --config "$DS_NATIVE_BUILD/CPackConfig.cmake" -B "$again" >"$again/cpack.log" 2>&1 || {
  cat "$again/cpack.log" >&2
  exit 1
}
mapfile -t debs < <(cd "$packaged" && ls -- *.deb)
python3 scripts/compare_builds.py "$packaged" "$again" "${debs[@]}" || {
  echo "the packages made again are left in $again" >&2
  exit 1
}
rm -rf "$again"
