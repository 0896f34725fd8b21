// Whole 32-bit frames through the built frei0r module, loaded as a host loads it.
#pragma once

#include <cstdint>

namespace ds::bench {

// A memcpy of one w x h frame of 4-byte pixels, the same copy from alternating sources, the
// end-point copy through the module, and for each whole-frame case (tests/support/scale_shapes.h:
// every progress, both directions, every corner) the module's f0r_update2 beside its bytes-only
// twin and the per-pixel drawing.
void registerFrei0rFrames(int32_t w, int32_t h);

}  // namespace ds::bench
