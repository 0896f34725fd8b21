/*
 * Scales a packed image by copying, for each output pixel, the source pixel at the rounded-down
 * position, kept as 24.8 fixed point. The entry point turns away empty destinations, then fixes
 * the pixel size at compile time, 4 bytes or else 3.
 */
#include "bench/baseline_scale.h"

#include <cstring>

namespace ds::bench {
namespace {

// The pixel size as a constant, so that each copy is a plain load and store as written by hand.
template <size_t PixelBytes>
void scaleWithPixelSize(const uint8_t* source, uint32_t sourceWidth, uint32_t sourceHeight,
                        uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight,
                        size_t rowPitch) {
  // The low 8 bits are the fraction. From 1920 columns to 1280 the step is 491520 / 1280 = 384, or
  // 1.5 pixels, so columns 0 to 3 read source pixels 0, 1, 3 and 4.
  const uint32_t columnStep = (sourceWidth << 8) / static_cast<uint32_t>(destinationWidth);
  const uint32_t rowStep = (sourceHeight << 8) / static_cast<uint32_t>(destinationHeight);
  uint32_t rowAccumulator = 0;
  for (int32_t i = 0; i < destinationHeight; ++i) {
    const uint8_t* sourceLine = source + (rowAccumulator >> 8) * rowPitch;
    uint8_t* out = destination + static_cast<size_t>(i) * rowPitch;
    uint32_t columnAccumulator = 0;
    for (int32_t j = 0; j < destinationWidth; ++j) {
      std::memcpy(out + PixelBytes * static_cast<size_t>(j),
                  sourceLine + (columnAccumulator >> 8) * PixelBytes, PixelBytes);
      columnAccumulator += columnStep;
    }
    rowAccumulator += rowStep;
  }
}

}  // namespace

void baselineScale(uint32_t bytesPerPixel, const uint8_t* source, uint32_t sourceWidth,
                   uint32_t sourceHeight, uint8_t* destination, int32_t destinationWidth,
                   int32_t destinationHeight, size_t rowPitch) {
  // The steps divide by these sizes as unsigned numbers, so zero and negatives must stop here.
  if (destinationWidth <= 0 || destinationHeight <= 0) return;
  if (bytesPerPixel == 4) {
    scaleWithPixelSize<4>(source, sourceWidth, sourceHeight, destination, destinationWidth,
                          destinationHeight, rowPitch);
  } else {
    scaleWithPixelSize<3>(source, sourceWidth, sourceHeight, destination, destinationWidth,
                          destinationHeight, rowPitch);
  }
}

}  // namespace ds::bench
