# Shared by the project's scripts and stages: logging, installing what a fresh Debian machine
# lacks (and the lists of what each kind of build needs), configuring and building a build folder,
# the sanitizers' flags, pinning a benchmark to a processor, and a Windows build folder's Wine.
# shellcheck shell=bash disable=SC2034 # the lists and flags are for the scripts that source it

ds_log() { printf '\n==> %s\n' "$*" >&2; }

ds_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

DS_APT_UPDATED=${DS_APT_UPDATED:-0}
ds_apt_update() {
  if [ "$DS_APT_UPDATED" = 0 ]; then
    ds_as_root apt-get update -q >&2
    DS_APT_UPDATED=1
  fi
}

# Lets dpkg install packages of a foreign architecture (i386 for Wine); the package lists must be
# read again afterwards.
ds_require_architecture() {
  local architecture=$1
  if [ "$(dpkg --print-architecture)" = "$architecture" ] ||
    dpkg --print-foreign-architectures | grep -qx "$architecture"; then
    return 0
  fi
  ds_log "adding the $architecture architecture"
  ds_as_root dpkg --add-architecture "$architecture"
  DS_APT_UPDATED=0
}

# Installs the Debian packages (name or name:arch) that are not installed yet.
ds_require_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  ds_log "installing ${missing[*]}"
  ds_apt_update
  DEBIAN_FRONTEND=noninteractive ds_as_root apt-get -o DPkg::Lock::Timeout=300 install -y -q \
    --no-install-recommends \
    "${missing[@]}" >&2
}

# What each kind of build needs beyond a Debian 12 base system.
# Any build folder: CMake with Ninja.
DS_CMAKE_PACKAGES=(cmake ninja-build)
# A native build of the core and the frei0r plug-in (whose header every build but the 32-bit
# one reads); python3 makes the release archive.
DS_NATIVE_PACKAGES=("${DS_CMAKE_PACKAGES[@]}" g++ frei0r-plugins-dev python3)
# Its GoogleTest suites and benchmarks; python3-yaml for the description files' check, in the
# native and sanitizer stages and in the melt stage's check of what melt -query shows; libwebp-dev
# for the preview tool's tests, which read its animated WebP files back with libwebp's decoder.
DS_NATIVE_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev python3-yaml libwebp-dev)
# The preview tool (tools/preview): stb for reading pictures, libpng for its tests' PNG files,
# CLI11 for the command line, libdeflate for compressing PNG files, FFmpeg's libraries for
# videos and animations, help2man for its manual page.
DS_PREVIEW_PACKAGES=(libstb-dev libpng-dev libcli11-dev pkg-config libdeflate-dev
  libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libavutil-dev help2man)
# clang with its sanitizer and libFuzzer run-times.
DS_CLANG_PACKAGES=(clang libclang-rt-14-dev)
# The Windows builds' tests: GoogleTest's sources (built for the target), Wine, pefile for the
# structure checks.
DS_WINDOWS_TEST_PACKAGES=(googletest python3-pefile)
# The real melt with the frei0r plug-ins Debian ships.
DS_MELT_PACKAGES=(melt frei0r-plugins)

# Everything a native build folder with the default options needs: the tests, the benchmarks
# and the preview tool included.
ds_require_native_packages() {
  ds_require_packages "${DS_NATIVE_PACKAGES[@]}" "${DS_NATIVE_TEST_PACKAGES[@]}" \
    "${DS_PREVIEW_PACKAGES[@]}"
}

# Configures a build folder from the checkout (DS_SOURCE_DIR, default .) with Ninja, in
# RelWithDebInfo unless the arguments say otherwise:
#   ds_configure [--keep] BUILD_DIR [CMAKE ARGUMENTS...]
# --keep: a folder configured already keeps its own settings (one made for a 32-bit build, say).
ds_configure() {
  local keep=0
  if [ "$1" = --keep ]; then
    keep=1
    shift
  fi
  local build=$1
  shift
  [ "$keep" = 1 ] && [ -f "$build/CMakeCache.txt" ] && return 0
  cmake -S "${DS_SOURCE_DIR:-.}" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >&2
}

# The native build with the tests and the preview tool, in build/native: stage 10 tests it, the
# melt and GStreamer stages run its tests of those labels (a build that is up to date costs them
# nothing; run alone, they build it first).
DS_NATIVE_BUILD=build/native
ds_build_native() {
  ds_require_native_packages
  ds_configure "$DS_NATIVE_BUILD"
  cmake --build "$DS_NATIVE_BUILD" -j "$(ds_jobs)"
}

# clang's sanitizers, no recovery: any report fails. The options make a report end the program.
DS_ASAN_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all"
DS_TSAN_FLAGS="-fsanitize=thread"
DS_ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
DS_UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Sets DS_PIN to the command that pins a benchmark to processor BENCH_CPU (default: the last one;
# empty: no pinning), or to nothing where taskset is missing.
ds_pin_cpu() {
  local cpu=${BENCH_CPU-$(($(nproc) - 1))}
  DS_PIN=()
  if [ -n "$cpu" ] && command -v taskset >/dev/null; then DS_PIN=(taskset -c "$cpu"); fi
}

# Readies the Wine prefix of a Windows build folder for its tests and exports its environment.
# The prefix lives in the build folder (its settings come from the configure step). A persistent
# wineserver, started detached before the tests, keeps Wine's background services alive between
# test programs: otherwise each test waits about two seconds for services that hold its output
# pipes. The prefix is booted once here, so tests running in parallel find it ready. The server
# is stopped when the calling script ends.
ds_start_wine() {
  # shellcheck disable=SC1091 # written by CMake into the build folder
  source "$1/wine-env.sh"
  mkdir -p "$WINEPREFIX"
  wineserver -k >/dev/null 2>&1 || true # a server left behind by an interrupted run
  wineserver -p </dev/null >/dev/null 2>&1
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  wineboot -u </dev/null >/dev/null 2>&1
}

# Checks that a build folder's shipped files do not depend on where the checkout and the build
# folder lie: builds TARGETS once more from the same sources seen through a symbolic link of
# another length, in a build folder elsewhere, configured with the same arguments as BUILD_DIR
# was, and compares FILES (paths inside the folders) byte for byte:
#   ds_check_reproducible BUILD_DIR "TARGET..." FILE... -- [CMAKE ARGUMENTS...]
ds_check_reproducible() {
  local build=$1 targets=$2
  shift 2
  local files=()
  while [ "$1" != -- ]; do
    files+=("$1")
    shift
  done
  shift
  local scratch
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/ds-reproducible.XXXXXX")
  ln -s "$PWD" "$scratch/the-same-checkout-by-another-path"
  ds_log "building ${files[*]} again in $scratch, to compare with $build"
  # shellcheck disable=SC2086 # the targets are words
  (DS_SOURCE_DIR=$scratch/the-same-checkout-by-another-path \
    ds_configure "$scratch/another-build-folder" "$@" &&
    cmake --build "$scratch/another-build-folder" --target $targets -j "$(ds_jobs)") \
    >"$scratch/build.log" 2>&1 || {
    cat "$scratch/build.log" >&2
    return 1
  }
  python3 scripts/compare_builds.py "$build" "$scratch/another-build-folder" "${files[@]}" || {
    echo "the second build is left in $scratch" >&2
    return 1
  }
  rm -rf "$scratch"
}

# Parallel build and test jobs: the machine's cores, at most 4 (machines are shared), or DS_JOBS.
ds_jobs() {
  local cores
  cores=$(nproc 2>/dev/null || echo 2)
  # Capped where people share a machine; CI has it to itself.
  if [ "${CI:-}" = true ]; then echo "${DS_JOBS:-$cores}"; else echo "${DS_JOBS:-$((cores < 4 ? cores : 4))}"; fi
}
