// Whole 32-bit frames through the built frei0r module, loaded as a host loads it.
#pragma once

#include <cstdint>

namespace ds::bench {

// A memcpy of one w x h frame of 4-byte pixels, the end-point copy through the module, and for
// each progress case the module's f0r_update2 beside its bytes-only twin and the per-pixel
// drawing: at the top-left corner, as the 3-byte frames, or at all four corners. The corners
// move the same bytes; they measured alike (see the README).
void registerFrei0rFrames(int32_t w, int32_t h, bool allCorners);

}  // namespace ds::bench
