// Frames of noise as the hosts hand them over, shared by the benchmark programs' cases and by
// the timing program of the Windows build. Free of Google Benchmark (bench/frame_cases.h
// registers frames as its cases).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>

#if defined(_WIN32)
#include <malloc.h>
#endif

#include "render/frame_view.h"

namespace ds::bench {

// Windows' C run-time has no aligned_alloc: its aligned blocks come from _aligned_malloc and
// must go back to _aligned_free.
#if defined(_WIN32)
inline void* alignedAlloc(size_t alignment, size_t size) {
  return _aligned_malloc(size, alignment);
}
inline void alignedFree(void* p) { _aligned_free(p); }
#else
inline void* alignedAlloc(size_t alignment, size_t size) {
  return std::aligned_alloc(alignment, size);
}
inline void alignedFree(void* p) { std::free(p); }
#endif

struct FreeDeleter {
  void operator()(uint8_t* p) const { alignedFree(p); }
};
using Bytes = std::unique_ptr<uint8_t, FreeDeleter>;

// 64-byte aligned, rounded up to whole cache lines.
inline Bytes noise(size_t size, uint32_t seed) {
  const size_t rounded = (size + 63) / 64 * 64;
  Bytes bytes(static_cast<uint8_t*>(alignedAlloc(64, rounded)));
  if (!bytes) std::abort();
  std::mt19937 random(seed);
  for (size_t i = 0; i < rounded; i += 4) {
    const uint32_t word = random();
    std::memcpy(bytes.get() + i, &word, 4);
  }
  return bytes;
}

// Three frames of one size and pixel size: two sources and the output. 3-byte frames have the
// Windows host's padded rows, 4-byte frames a frei0r host's unpadded ones.
struct Frames {
  int32_t width, height;
  uint32_t bytesPerPixel;
  size_t rowPitch;
  Bytes sourceA, sourceB, output;

  Frames(int32_t w, int32_t h, uint32_t pixelBytes)
      : width(w),
        height(h),
        bytesPerPixel(pixelBytes),
        rowPitch(static_cast<size_t>(rowPitchFor(w, pixelBytes))),
        sourceA(noise(bytes(), 1)),
        sourceB(noise(bytes(), 2)),
        output(noise(bytes(), 3)) {}
  size_t bytes() const { return rowPitch * static_cast<size_t>(height); }

  // One set per shape for the whole run, made when first asked for.
  static Frames& of(int32_t w, int32_t h, uint32_t pixelBytes = PackedBgrBytesPerPixel) {
    static std::map<std::tuple<int32_t, int32_t, uint32_t>, std::unique_ptr<Frames>> frames;
    auto& entry = frames[{w, h, pixelBytes}];
    if (!entry) entry = std::make_unique<Frames>(w, h, pixelBytes);
    return *entry;
  }
};

// Draws one whole frame into frames.output.
using DrawFrame = std::function<void(Frames&)>;

inline std::string sizeName(int64_t w, int64_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

}  // namespace ds::bench
