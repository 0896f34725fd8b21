// The exported render entry linked in. It is given every shared case as a host's record
// (support/call_cases, support/linked_entries.cpp); here a border worked out by hand, which shows
// that the mask and composite values are read from their own offsets of the record.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interface/effect_bits.h"
#include "interface/exports.h"
#include "render/transition.h"
#include "tests/support/effect_record.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

TEST(ApplyEffect, TheRecordsMaskAndCompositeValuesReachTheHostLibrary) {
  TestFrames frames(9, 8, 21);
  const RegionSpec region{1, 2, 7, 5};
  TransitionCall call = frames.call(region, 0.2f, CornerX0Y1, 0x21);
  call.maskValue = 2;
  call.compositeValue = 0x0040C0FF;
  ASSERT_EQ(lmDLLApplyEffect(1, EffectRecord::fromCall(call).data(), 0x1234), 1);
  EXPECT_TRUE(frames.matchesReference(call));
  // Reversed, sourceA fills columns 0 to 5 of rows 1 to 4; its pixel (5, 1) touches the
  // background on two sides and shows the border colour in full, blue byte first.
  const std::vector<uint8_t> shown = frames.outputRegion(region);
  const size_t pixel = 1 * 21 + 3 * 5;
  EXPECT_EQ(shown[pixel + 0], 0xFF);
  EXPECT_EQ(shown[pixel + 1], 0xC0);
  EXPECT_EQ(shown[pixel + 2], 0x40);
}

}  // namespace
}  // namespace ds::test
