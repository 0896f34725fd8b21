# The native tests again under AddressSanitizer with UndefinedBehaviorSanitizer (clang, no
# recovery: any report fails), then the concurrency tests (the core rendering on many threads,
# the preview tool's thread pool and video writer) under ThreadSanitizer.
set -euo pipefail
source scripts/lib.sh
ds_require_native_packages
ds_require_packages "${DS_CLANG_PACKAGES[@]}"

sanitize() { # build folder, sanitizer flags
  ds_configure "$1" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="$2 -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$2" -DDS_BUILD_BENCH=OFF
  cmake --build "$1" -j "$(ds_jobs)"
}

sanitize build/asan "$DS_ASAN_FLAGS"
ASAN_OPTIONS=$DS_ASAN_OPTIONS:strict_string_checks=1 UBSAN_OPTIONS=$DS_UBSAN_OPTIONS \
  ctest --test-dir build/asan -j "$(ds_jobs)" -LE "melt|gstreamer|obs" --output-on-failure

sanitize build/tsan "$DS_TSAN_FLAGS"
# The suppressions file says why each of its reports is not ours. The programs run side by side:
# each starts threads of its own, and the OpenFX door's band layouts alone take a minute here.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan_suppressions.txt \
  ctest --test-dir build/tsan -j "$(ds_jobs)" -L concurrency --output-on-failure
