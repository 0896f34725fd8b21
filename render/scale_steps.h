// The scaler's stepping rule as pure functions of sizes and indices: which source index a
// destination index samples. The scaler steps with these; doors that draw the shrunken picture
// elsewhere (on a GPU, from index tables) ask the same rule here rather than writing it again.
// Included by the plain-target code only (see scale_gather.h on the kernels' files).
#pragma once

#include <cstdint>

namespace ds {

// The step in 8-bit fixed point from `sourceSize` samples to `destinationSize` (> 0), truncated.
// 64 bits: 256 * size overflows 32 from 2^24 samples on.
constexpr uint64_t scaleStep(uint64_t sourceSize, uint64_t destinationSize) {
  return (sourceSize << 8) / destinationSize;
}

// The source index that destination index `index` samples at `step`.
constexpr uint64_t sampledIndex(uint64_t index, uint64_t step) { return (index * step) >> 8; }

}  // namespace ds
