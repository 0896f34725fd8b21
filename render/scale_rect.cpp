#include "render/scale_rect.h"

#include <cstring>

namespace ds {

void scalePicture(uint32_t bytesPerPixel, const uint8_t* source, size_t sourcePitch,
                  uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                  size_t destinationPitch, int32_t destinationWidth, int32_t destinationHeight) {
  if (destinationWidth <= 0 || destinationHeight <= 0 || bytesPerPixel == 0) return;
  // 64-bit steps: 256 * size overflows 32 bits from 2^24 pixels on, and the index is the whole
  // integer part of the accumulator, so frames of any width address correctly.
  const uint64_t columnStep = (uint64_t{sourceWidth} << 8) / static_cast<uint32_t>(destinationWidth);
  const uint64_t rowStep = (uint64_t{sourceHeight} << 8) / static_cast<uint32_t>(destinationHeight);
  uint64_t rowAccumulator = 0;
  uint8_t* destinationLine = destination;
  for (int32_t i = 0; i < destinationHeight; ++i) {
    const uint8_t* sourceLine = source + static_cast<size_t>(rowAccumulator >> 8) * sourcePitch;
    uint8_t* out = destinationLine;
    uint64_t columnAccumulator = 0;
    for (int32_t j = 0; j < destinationWidth; ++j) {
      std::memcpy(out, sourceLine + static_cast<size_t>(columnAccumulator >> 8) * bytesPerPixel,
                  bytesPerPixel);
      out += bytesPerPixel;
      columnAccumulator += columnStep;
    }
    rowAccumulator += rowStep;
    destinationLine += destinationPitch;
  }
}

int32_t ScaleRect(uint32_t bytesPerPixel, const uint8_t* source, uint32_t sourceWidth,
                  uint32_t sourceHeight, uint8_t* destination, int32_t destinationWidth,
                  int32_t destinationHeight, size_t rowPitch) {
  scalePicture(bytesPerPixel, source, rowPitch, sourceWidth, sourceHeight, destination, rowPitch,
               destinationWidth, destinationHeight);
  return 1;
}

}  // namespace ds
