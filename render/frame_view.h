// Views of frames: a pointer to a first pixel, the byte distance between rows and the size of a
// pixel. The core draws packed pixels of 3 bytes (the Windows host's B,G,R rows) or 4 bytes
// (32-bit pixels of any channel order); it only ever moves whole pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds {

// The pixel sizes a transition is drawn in.
inline constexpr uint32_t PackedBgrBytesPerPixel = 3;
inline constexpr uint32_t Packed32BytesPerPixel = 4;

// The rows every front door lays its frames out in: a row of packed pixels padded to a multiple
// of four bytes. For 3-byte pixels that is the Windows host's bitmap rows; 4-byte rows need no
// padding, as frei0r hosts lay them out. Computed in 64 bits so that any int32 width gives a true
// figure; callers decide whether it fits their address space.
constexpr uint64_t rowPitchFor(int64_t frameWidth, uint32_t bytesPerPixel) {
  return static_cast<uint64_t>((frameWidth * bytesPerPixel + 3) / 4 * 4);
}

struct FrameView {
  uint8_t* firstPixel;
  size_t rowPitch;         // bytes
  uint32_t bytesPerPixel;  // 3 or 4

  uint8_t* pixel(int32_t x, int32_t y) const {
    return firstPixel + static_cast<size_t>(y) * rowPitch + static_cast<size_t>(x) * bytesPerPixel;
  }
};

struct ConstFrameView {
  const uint8_t* firstPixel;
  size_t rowPitch;         // bytes
  uint32_t bytesPerPixel;  // 3 or 4

  const uint8_t* pixel(int32_t x, int32_t y) const {
    return firstPixel + static_cast<size_t>(y) * rowPitch + static_cast<size_t>(x) * bytesPerPixel;
  }
};

}  // namespace ds
