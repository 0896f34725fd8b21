// The stepping rule written the obvious way, as the yardstick the real scaler is timed against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds::bench {

// One accumulator step and one pixel copy per pixel, 32-bit fixed point, one shared pitch.
// Pixels of 3 or 4 bytes.
void baselineScale(uint32_t bytesPerPixel, const uint8_t* source, uint32_t sourceWidth,
                   uint32_t sourceHeight, uint8_t* destination, int32_t destinationWidth,
                   int32_t destinationHeight, size_t rowPitch);

}  // namespace ds::bench
