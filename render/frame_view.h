// Views of frames: a pointer to the first row's first pixel, the signed byte distance from one
// row to the next and the size of a pixel. The core only ever moves whole pixels, so it draws
// pixels of any of the sizes below bit-exactly, whatever their channels hold.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds {

// The pixel sizes the doors of today hand over.
inline constexpr uint32_t PackedBgrBytesPerPixel = 3;
inline constexpr uint32_t Packed32BytesPerPixel = 4;

// Every pixel size a transition is drawn in: one to four channels of 8-bit, 16-bit or half
// floats, and RGB and RGBA of 32-bit floats.
inline constexpr uint32_t DrawnPixelSizes[] = {1, 2, 3, 4, 6, 8, 12, 16};

constexpr bool isDrawnPixelSize(uint32_t bytesPerPixel) {
  for (const uint32_t size : DrawnPixelSizes) {
    if (size == bytesPerPixel) return true;
  }
  return false;
}

// The rows every front door lays its frames out in: a row of packed pixels padded to a multiple
// of four bytes. For 3-byte pixels that is the Windows host's bitmap rows; 4-byte rows need no
// padding, as frei0r hosts lay them out. Computed in 64 bits so that any int32 width gives a true
// figure; callers decide whether it fits their address space.
constexpr uint64_t rowPitchFor(int64_t frameWidth, uint32_t bytesPerPixel) {
  return static_cast<uint64_t>((frameWidth * bytesPerPixel + 3) / 4 * 4);
}

// Row `row` of rows `pitch` bytes apart from `first`. The product is formed in size_t and added
// or taken away by the pitch's sign: a region the core accepts lies in the address space, but
// its offsets need not fit a ptrdiff_t on a 32-bit target.
template <typename Byte>
Byte* rowAt(Byte* first, ptrdiff_t pitch, size_t row) {
  const auto magnitude =
      pitch < 0 ? size_t{0} - static_cast<size_t>(pitch) : static_cast<size_t>(pitch);
  return pitch < 0 ? first - row * magnitude : first + row * magnitude;
}

struct FrameView {
  uint8_t* firstPixel;
  ptrdiff_t rowPitch;      // bytes, negative where rows lie at falling addresses
  uint32_t bytesPerPixel;  // one of DrawnPixelSizes

  uint8_t* pixel(int32_t x, int32_t y) const {
    return rowAt(firstPixel, rowPitch, static_cast<size_t>(y)) +
           static_cast<size_t>(x) * bytesPerPixel;
  }
};

struct ConstFrameView {
  const uint8_t* firstPixel;
  ptrdiff_t rowPitch;      // bytes, negative where rows lie at falling addresses
  uint32_t bytesPerPixel;  // one of DrawnPixelSizes

  const uint8_t* pixel(int32_t x, int32_t y) const {
    return rowAt(firstPixel, rowPitch, static_cast<size_t>(y)) +
           static_cast<size_t>(x) * bytesPerPixel;
  }
};

}  // namespace ds
