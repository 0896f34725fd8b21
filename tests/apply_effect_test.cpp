// The exported render entry, driven the way a host drives it: a record of bytes at fixed
// offsets, reserved fields full of junk, 32-bit frame pointers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interface/effect_bits.h"
#include "interface/effect_params.h"
#include "interface/exports.h"
#include "interface/le32.h"
#include "render/transition.h"
#include "tests/support/effect_record.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

namespace ep = effect_params;

class ApplyEffectTest : public ::testing::Test {
 protected:
  TestFrames frames{9, 8, 11};
  RegionSpec region{1, 2, 7, 5};
};

TEST_F(ApplyEffectTest, RenderZeroReadsNothing) {
  EXPECT_EQ(lmDLLApplyEffect(0, nullptr, 0), 1);
  EffectRecord record(frames);
  record.setRegion(region);
  record.setProgress(0.5f);
  EXPECT_EQ(lmDLLApplyEffect(0, record.data(), 0), 1);
  EXPECT_TRUE(frames.untouched());
}

TEST_F(ApplyEffectTest, DecodesEveryFieldAtItsOffset) {
  for (uint32_t direction : {0x40u, 0x80u, 0x10u, 0x20u}) {
    for (uint32_t options : {0u, 1u}) {
      for (float progress : {0.0f, 0.3f, 0.77f, 1.0f}) {
        SCOPED_TRACE(::testing::Message() << direction << " " << options << " " << progress);
        frames.resetOutput();
        EffectRecord record(frames);
        record.setRegion(region);
        record.setProgress(progress);
        record.set(ep::OffsetDirection, direction | 0xFFFFFF00u);
        record.set(ep::OffsetOptions, options | 0x0E);
        ASSERT_EQ(lmDLLApplyEffect(1, record.data(), 0x12345678), 1);
        EXPECT_TRUE(frames.matchesReference(frames.call(region, progress, direction, options)));
      }
    }
  }
}

TEST_F(ApplyEffectTest, AnyNonzeroRenderFlagRenders) {
  for (int32_t render : {1, -1, 0x100}) {
    frames.resetOutput();
    EffectRecord record(frames);
    record.setRegion(region);
    record.setProgress(0.6f);
    ASSERT_EQ(lmDLLApplyEffect(render, record.data(), 0), 1);
    EXPECT_TRUE(frames.matchesReference(frames.call(region, 0.6f, CornerX0Y0)));
  }
}

TEST_F(ApplyEffectTest, RefusesRecordsThatNameNoFrames) {
  EXPECT_EQ(lmDLLApplyEffect(1, nullptr, 0), -1);
  const struct {
    const char* name;
    size_t offset;
  } nulls[] = {{"output", ep::OffsetOutput},
               {"frameHeader", ep::OffsetFrameHeader},
               {"sourceA", ep::OffsetSourceA},
               {"sourceB", ep::OffsetSourceB}};
  for (const auto& n : nulls) {
    EffectRecord record(frames);
    record.setRegion(region);
    record.setProgress(0.0f);
    record.set(n.offset, 0);
    EXPECT_EQ(lmDLLApplyEffect(1, record.data(), 0), -1) << n.name;
    EXPECT_TRUE(frames.untouched()) << n.name;
  }
}

TEST_F(ApplyEffectTest, RefusesAHeaderWidthTheRegionDoesNotFit) {
  for (int32_t width : {0, -9, 7}) {
    EffectRecord record(frames);
    record.setRegion(region);
    record.setProgress(1.0f);
    record.setHeaderWidth(width);
    EXPECT_EQ(lmDLLApplyEffect(1, record.data(), 0), -1) << width;
    EXPECT_TRUE(frames.untouched());
  }
}

TEST_F(ApplyEffectTest, NegativeRegionFieldsAreSigned) {
  EffectRecord record(frames);
  record.setRegion(region);
  record.setProgress(0.5f);
  record.set(ep::OffsetRegionX, 0xFFFFFFFFu);
  EXPECT_EQ(lmDLLApplyEffect(1, record.data(), 0), -1);
  EXPECT_TRUE(frames.untouched());
}

}  // namespace
}  // namespace ds::test
