// Whole frames and windows through the built OpenFX bundle, loaded by the tests' host.
#pragma once

#include <cstdint>

namespace ds::bench {

// For w x h frames of byte RGBA and of float RGBA: a memcpy of one frame, and for each
// whole-frame case (tests/support/scale_shapes.h: every progress, both directions, every
// corner) the door's render of the whole frame beside its bytes-only twin, and of a quarter of
// the frame as one window in two places.
void registerOfxFrames(int32_t w, int32_t h);

}  // namespace ds::bench
