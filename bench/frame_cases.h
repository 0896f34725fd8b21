// Whole frames as Google Benchmark cases.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bench/frames.h"

namespace ds::bench {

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
