// Frames of noise as the hosts hand them over, shared by the benchmark programs' cases.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>

#include "render/frame_view.h"

namespace ds::bench {

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t, FreeDeleter>;

// 64-byte aligned, rounded up to whole cache lines.
inline Bytes noise(size_t size, uint32_t seed) {
  const size_t rounded = (size + 63) / 64 * 64;
  Bytes bytes(static_cast<uint8_t*>(std::aligned_alloc(64, rounded)));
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

inline std::string sizeName(int64_t w, int64_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

inline void setBytes(benchmark::State& state, size_t bytesPerIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytesPerIteration));
}

// One whole-frame case: `draw(frames)` draws one frame into the output of the frames of this
// size and pixel size; the bytes per second count one frame.
template <typename Draw>
void registerFrameCase(const std::string& name, int32_t w, int32_t h, uint32_t pixelBytes,
                       Draw draw) {
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
    Frames& f = Frames::of(w, h, pixelBytes);
    for (auto _ : s) {
      draw(f);
      benchmark::ClobberMemory();
    }
    setBytes(s, f.bytes());
  });
}

}  // namespace ds::bench
