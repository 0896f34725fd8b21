// Nearest-neighbour rectangle scaler with 8-bit fixed-point stepping.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds {

// Copies the whole sourceWidth x sourceHeight picture into destinationWidth x destinationHeight
// pixels. Destination pixel (j, i) is source pixel (j * sx >> 8, i * sy >> 8) with the steps
// sx = 256 * sourceWidth / destinationWidth and sy likewise, truncated. Writes exactly the
// destination rectangle and reads nothing outside the source. Zero or negative destination
// sizes write nothing. Always returns 1.
int32_t ScaleRect(uint32_t bytesPerPixel, const uint8_t* source, uint32_t sourceWidth,
                  uint32_t sourceHeight, uint8_t* destination, int32_t destinationWidth,
                  int32_t destinationHeight, size_t rowPitch);

// The same rule with separate source and destination pitches (bytes), for callers whose
// pictures do not share one frame layout.
void scalePicture(uint32_t bytesPerPixel, const uint8_t* source, size_t sourcePitch,
                  uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                  size_t destinationPitch, int32_t destinationWidth, int32_t destinationHeight);

}  // namespace ds
