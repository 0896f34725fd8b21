// Views of 24-bit frames: a pointer to a first pixel and the byte distance between rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds {

inline constexpr int BytesPerPixel = 3;

// Rows of 3 * width bytes padded to a multiple of four. Computed in 64 bits so that any int32
// width gives a true figure; callers decide whether it fits their address space.
constexpr uint64_t rowPitchForWidth(int64_t frameWidth) {
  return static_cast<uint64_t>((frameWidth + 1) * 3 / 4 * 4);
}

struct FrameView {
  uint8_t* firstPixel;
  size_t rowPitch;  // bytes

  uint8_t* pixel(int32_t x, int32_t y) const {
    return firstPixel + static_cast<size_t>(y) * rowPitch + static_cast<size_t>(x) * BytesPerPixel;
  }
};

struct ConstFrameView {
  const uint8_t* firstPixel;
  size_t rowPitch;  // bytes

  const uint8_t* pixel(int32_t x, int32_t y) const {
    return firstPixel + static_cast<size_t>(y) * rowPitch + static_cast<size_t>(x) * BytesPerPixel;
  }
};

}  // namespace ds
