# The native tests again under AddressSanitizer with UndefinedBehaviorSanitizer (clang, no
# recovery: any report fails), then the concurrency tests (the core rendering on many threads,
# the preview tool's thread pool and video writer) under ThreadSanitizer.
set -euo pipefail
source scripts/lib.sh
ds_require_packages clang libclang-rt-14-dev python3-yaml # python3-yaml: the description files' check

sanitize() {  # build folder, sanitizer flags
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="$2 -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$2" -DDS_BUILD_BENCH=OFF >&2
  cmake --build "$1" -j "$(ds_jobs)"
}

sanitize build/asan "-fsanitize=address,undefined -fno-sanitize-recover=all"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/asan -j "$(ds_jobs)" -LE "melt|gstreamer" --output-on-failure

sanitize build/tsan "-fsanitize=thread"
# The suppressions file says why each of its reports is not ours.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan_suppressions.txt \
  ctest --test-dir build/tsan -L concurrency --output-on-failure
