// Random calls for the seeded and the long runs: frame sizes, regions, progress values and whole
// host records, all drawn from the caller's generator, so that a seed repeats a run.
#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "tests/support/call_cases.h"
#include "tests/support/scale_shapes.h"  // FrameSize
#include "tests/support/test_frames.h"

namespace ds::test {

// Any progress a host might send: any bits at all (NaN, infinities, negatives, subnormals), the
// end points and the values just inside them, notable values, exact ratios, and the values
// randomInnerProgress draws.
float randomProgress(std::mt19937& random);

// Only values strictly between 0 and 1, so that the call composes: just above 0, just below 1,
// exact ratios, just above a tenth, and evenly spread ones.
float randomInnerProgress(std::mt19937& random);

// A region inside frames `frameWidth` pixels wide and `frameRows` high, one in eight of them empty
// (possibly at the frames' far edges). Unless `validOnly`, now and then one of the ways out of
// the frames: negative fields, past the right edge, an end that wraps in 32 bits.
RegionSpec randomRegion(std::mt19937& random, int32_t frameWidth, int32_t frameRows,
                        bool validOnly);

struct FrameLimits {
  int32_t maxWidth = 48;
  int32_t maxRows = 16;
  bool wide = false;  // one size in 64 with a pitch of 65,536 bytes or more
};

FrameSize randomFrameSize(std::mt19937& random, FrameLimits limits);

// Frames of a random size in the Windows host's layout, filled with noise, flush against either
// guard page.
std::unique_ptr<TestFrames> randomFrames(std::mt19937& random, FrameLimits limits);

// One call of lmDLLApplyEffect as a host might make it on frames of this size, for what the
// reference says. Unless `maskedOnly`, the stated width, the region and the progress may be
// anything a host could send, and one record in 32 is spoilt (a null record or frame, no render);
// with it, every call asks for the masked path, inside its frames.
CallCase randomRecord(std::mt19937& random, int32_t frameWidth, int32_t frameRows, bool maskedOnly);

}  // namespace ds::test
