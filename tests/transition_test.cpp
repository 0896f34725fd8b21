// The typed entry on its own: the layouts only a typed call can state. Every other call of it is
// a shared case (support/call_cases), made in each layout the core draws.
#include "render/transition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "interface/effect_bits.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

TEST(TransitionLayouts, OverlappingOrUnknownLayoutsAreRefusedUntouched) {
  TestFrames frames(9, 8, 4, FrameLayout{4, 0});
  // Rows that fall from each frame's first row further than the lowest of the frames lies above
  // address 0.
  const uintptr_t highest = std::max({reinterpret_cast<uintptr_t>(frames.output()),
                                      reinterpret_cast<uintptr_t>(frames.sourceA()),
                                      reinterpret_cast<uintptr_t>(frames.sourceB())});
  const auto pastZero = -static_cast<int64_t>(highest / 4);
  const struct {
    const char* name;
    int64_t rowPitch;
    uint32_t bytesPerPixel;
    int32_t frameWidth;
  } cases[] = {
      {"pitch one byte short of the row", 9 * 4 - 1, 4, 9},
      {"falling pitch one byte short of the row", -(9 * 4 - 1), 4, 9},
      {"no pitch", 0, 4, 9},
      {"no pixel size", 9 * 4, 0, 9},
      {"5-byte pixels", 9 * 4, 5, 9},
      {"7-byte pixels", 9 * 7, 7, 9},
      {"32-byte pixels", 9 * 32, 32, 9},
      {"pitch whose rows pass the address space", int64_t{1} << 62, 4, 9},
      {"falling pitch whose rows pass a ptrdiff_t", -(int64_t{1} << 62), 4, 9},
      {"falling rows that pass address 0", pastZero, 4, 9},
      {"the most negative pitch", std::numeric_limits<int64_t>::min(), 4, 9},
      {"a frame far wider than its pitch", 9 * 4, 4, INT32_MAX},
  };
  for (const auto& c : cases) {
    for (float progress : {0.0f, 0.5f, 1.0f}) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << progress);
      TransitionCall call = frames.call({1, 2, 7, 5}, progress, CornerX0Y0);
      call.rowPitch = c.rowPitch;
      call.bytesPerPixel = c.bytesPerPixel;
      call.frameWidth = c.frameWidth;
      EXPECT_EQ(renderTransition(call), -1);
      EXPECT_TRUE(frames.untouched());
    }
  }
}

}  // namespace
}  // namespace ds::test
