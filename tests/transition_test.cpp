// The typed entry on its own: the layouts only a typed call can state. Every other call of it is
// a shared case (support/call_cases), made in each layout the core draws.
#include "render/transition.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "interface/effect_bits.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

TEST(TransitionLayouts, OverlappingOrUnknownLayoutsAreRefusedUntouched) {
  TestFrames frames(9, 8, 4, FrameLayout{4, 0});
  const struct {
    const char* name;
    uint64_t rowPitch;
    uint32_t bytesPerPixel;
    int32_t frameWidth;
  } cases[] = {
      {"pitch one byte short of the row", 9 * 4 - 1, 4, 9},
      {"no pitch", 0, 4, 9},
      {"2-byte pixels", 9 * 4, 2, 9},
      {"no pixel size", 9 * 4, 0, 9},
      {"5-byte pixels", 9 * 4, 5, 9},
      {"pitch whose rows pass the address space", uint64_t{1} << 62, 4, 9},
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
