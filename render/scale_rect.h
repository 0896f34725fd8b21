// Nearest-neighbour rectangle scaler with 8-bit fixed-point stepping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/row_stores.h"

namespace ds {

// Copies the whole sourceWidth x sourceHeight picture into destinationWidth x destinationHeight
// pixels. Destination pixel (j, i) is source pixel (j * sx >> 8, i * sy >> 8) with the steps
// sx = 256 * sourceWidth / destinationWidth and sy likewise, truncated. Writes exactly the
// destination rectangle and reads nothing outside the source. Zero or negative destination
// sizes write nothing. Always returns 1.
int32_t ScaleRect(uint32_t bytesPerPixel, const uint8_t* source, uint32_t sourceWidth,
                  uint32_t sourceHeight, uint8_t* destination, int32_t destinationWidth,
                  int32_t destinationHeight, size_t rowPitch);

// A part of the destination rectangle: columns x to x + width - 1 and rows y to y + height - 1,
// inside it. Drawn alone, each of its pixels is what the whole rectangle has there, and nothing
// else of the destination is written.
struct ScaleWindow {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The same rule with separate source and destination pitches (bytes, negative where rows lie at
// falling addresses), for callers whose pictures do not share one frame layout. `destination`
// is the whole rectangle's first pixel; with a window, only the window is drawn, its rows written
// with the given stores (streamed ones fenced before the call returns).
void scalePicture(uint32_t bytesPerPixel, const uint8_t* source, ptrdiff_t sourcePitch,
                  uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                  ptrdiff_t destinationPitch, int32_t destinationWidth, int32_t destinationHeight);
void scalePicture(uint32_t bytesPerPixel, const uint8_t* source, ptrdiff_t sourcePitch,
                  uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                  ptrdiff_t destinationPitch, int32_t destinationWidth, int32_t destinationHeight,
                  const ScaleWindow& window, RowStores stores = RowStores::Cached);

}  // namespace ds
