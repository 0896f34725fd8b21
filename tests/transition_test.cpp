#include "render/transition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "interface/effect_bits.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

// Frames 9 pixels wide (pitch 28) and 8 rows, region 7 x 5 at column 1 of row 2.
class TransitionTest : public ::testing::Test {
 protected:
  TestFrames frames{9, 8, 1};
  RegionSpec region{1, 2, 7, 5};
};

// The pixel layouts the core draws: the Windows host's padded B,G,R rows and frei0r's packed
// 32-bit rows, each also with rows further apart than their pixels need.
const struct NamedLayout {
  const char* name;
  FrameLayout layout;
} Layouts[] = {
    {"3 bytes, padded pitch", {3, 0}},
    {"3 bytes, pitch 7 bytes over", {3, 9 * 3 + 7}},
    {"4 bytes, packed", {4, 0}},
    {"4 bytes, pitch 12 bytes over", {4, 9 * 4 + 12}},
};

TEST(TransitionLayouts, EveryCornerPlainAndReverseMatchesTheReference) {
  const RegionSpec region{1, 2, 7, 5};
  for (const NamedLayout& named : Layouts) {
    SCOPED_TRACE(named.name);
    TestFrames frames(9, 8, 1, named.layout);
    for (uint32_t corner : {CornerX0Y0, CornerX0Y1, CornerX1Y0, CornerX1Y1}) {
      for (uint32_t options : {0u, OptReverse}) {
        for (float progress : {0.3f, 0.5f, 0.7f, 0.999f, floatFromBits(0x3F7FFFFFu)}) {
          frames.resetOutput();
          const TransitionCall call = frames.call(region, progress, corner, options);
          ASSERT_EQ(renderTransition(call), 1);
          ASSERT_TRUE(frames.matchesReference(call))
              << "corner " << corner << " options " << options << " progress " << progress;
        }
      }
    }
  }
}

TEST(TransitionLayouts, EndPointsCopyWholePixelsOfEitherSize) {
  const RegionSpec region{1, 2, 7, 5};
  for (const NamedLayout& named : Layouts) {
    SCOPED_TRACE(named.name);
    TestFrames frames(9, 8, 2, named.layout);
    for (float progress : {0.0f, 1.0f}) {
      frames.resetOutput();
      const TransitionCall call = frames.call(region, progress, CornerX1Y1, OptReverse);
      ASSERT_EQ(renderTransition(call), 1);
      EXPECT_TRUE(frames.matchesReference(call)) << "progress " << progress;
    }
  }
}

TEST(TransitionLayouts, FourBytePixelsHaveNoMaskedPath) {
  // The host library composes 3-byte frames only: a 4-byte call that would go there is refused
  // before anything is written, but its end points are still plain copies.
  TestFrames frames(9, 8, 3, FrameLayout{4, 0});
  TransitionCall call = frames.call({1, 2, 7, 5}, 0.5f, CornerX0Y0, 0x10);
  call.maskValue = 2;
  EXPECT_EQ(renderTransition(call), -1);
  EXPECT_TRUE(frames.untouched());
  call.progress = 1.0f;
  ASSERT_EQ(renderTransition(call), 1);
  EXPECT_TRUE(frames.matchesReference(call));
}

TEST(TransitionLayouts, OverlappingOrUnknownLayoutsAreRefusedUntouched) {
  TestFrames frames(9, 8, 4, FrameLayout{4, 0});
  const struct {
    const char* name;
    uint64_t rowPitch;
    uint32_t bytesPerPixel;
  } cases[] = {
      {"pitch one byte short of the row", 9 * 4 - 1, 4},
      {"no pitch", 0, 4},
      {"2-byte pixels", 9 * 4, 2},
      {"no pixel size", 9 * 4, 0},
      {"5-byte pixels", 9 * 4, 5},
      {"pitch whose rows pass the address space", uint64_t{1} << 62, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransitionCall call = frames.call({1, 2, 7, 5}, 0.5f, CornerX0Y0);
    call.rowPitch = c.rowPitch;
    call.bytesPerPixel = c.bytesPerPixel;
    EXPECT_EQ(renderTransition(call), -1);
    EXPECT_TRUE(frames.untouched());
  }
}

TEST_F(TransitionTest, EndPointsAreCopiesWhateverTheOtherSettings) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float progress;
    bool showsB;
  } cases[] = {
      {0.0f, false},  {-0.0f, false}, {std::numeric_limits<float>::quiet_NaN(), false},
      {-0.5f, false}, {-inf, false},  {1.0f, true},
      {1.5f, true},   {inf, true},
  };
  for (const auto& c : cases) {
    // The masked settings (mask value 5, a host-mask bit) must not matter at the end points.
    for (uint32_t maskValue : {0u, 5u}) {
      SCOPED_TRACE(::testing::Message() << c.progress << " mask " << maskValue);
      frames.resetOutput();
      TransitionCall call = frames.call(region, c.progress, CornerX1Y1, 0x11);
      call.maskValue = maskValue;
      ASSERT_EQ(renderTransition(call), 1);
      TransitionCall copyCall = call;
      copyCall.progress = c.showsB ? 1.0f : 0.0f;
      copyCall.maskValue = 0;
      EXPECT_TRUE(frames.matchesReference(copyCall));
    }
  }
}

TEST_F(TransitionTest, IgnoredDirectionAndOptionBitsDrawLikeTheirMeaningfulBits) {
  const struct {
    uint32_t direction, options;
    uint32_t likeDirection, likeOptions;
  } cases[] = {
      {0xF0, 0, 0x40, 0},
      {0xC0, 0, 0x40, 0},
      {0xA0, 0, 0x80, 0},
      {0x30, 0, 0x10, 0},
      {0x2F, 0, 0x20, 0},
      {0x0F, 0, 0x40, 0},  // no corner bit: first corner
      {0x20, 0x8E, 0x20, 0},
      {0x20, 0x8F, 0x20, OptReverse},
      {0x20, 0x101, 0x20, OptReverse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.direction << " " << c.options);
    frames.resetOutput();
    ASSERT_EQ(renderTransition(frames.call(region, 0.4f, c.likeDirection, c.likeOptions)), 1);
    const std::vector<uint8_t> expected = frames.outputRegion(region);
    frames.resetOutput();
    const TransitionCall call = frames.call(region, 0.4f, c.direction, c.options);
    ASSERT_EQ(renderTransition(call), 1);
    EXPECT_EQ(frames.outputRegion(region), expected);
    EXPECT_TRUE(frames.matchesReference(call));
  }
}

TEST_F(TransitionTest, SmallestProgressShowsSourceAEitherWay) {
  // Plain: nothing is stretched. Reverse: sourceA is stretched over the whole region at its
  // own size. Both look like progress 0.
  for (uint32_t options : {0u, OptReverse}) {
    frames.resetOutput();
    ASSERT_EQ(renderTransition(frames.call(region, floatFromBits(1), CornerX0Y1, options)), 1);
    EXPECT_TRUE(frames.matchesReference(frames.call(region, 0.0f, CornerX0Y1))) << options;
  }
}

TEST_F(TransitionTest, OnePixelRegionAtHalfShowsSourceA) {
  const RegionSpec pixel{4, 3, 1, 1};
  for (uint32_t options : {0u, OptReverse}) {
    frames.resetOutput();
    ASSERT_EQ(renderTransition(frames.call(pixel, 0.5f, CornerX1Y1, options)), 1);
    EXPECT_TRUE(frames.matchesReference(frames.call(pixel, 0.0f, CornerX1Y1)));
  }
}

TEST(TransitionWide, TenColumnsAtSevenTenthsStretchSix) {
  // 0.7f is 0.699999988: the shrunken picture is 6 columns wide, so column 6 shows sourceA.
  TestFrames frames(12, 6, 3);
  const RegionSpec region{0, 0, 10, 4};
  const TransitionCall call = frames.call(region, 0.7f, CornerX0Y0);
  ASSERT_EQ(renderTransition(call), 1);
  EXPECT_TRUE(frames.matchesReference(call));
  const std::vector<uint8_t> shown = frames.outputRegion(region);
  EXPECT_EQ(0, std::memcmp(&shown[3 * 6], frames.sourceA() + 3 * 6, 3));
  EXPECT_EQ(0, std::memcmp(&shown[3 * 5], frames.sourceB() + 3 * 8, 3));  // column 5 samples 8
}

TEST_F(TransitionTest, EmptyRegionsWriteNothingAndSucceed) {
  for (RegionSpec empty :
       {RegionSpec{1, 2, 0, 5}, RegionSpec{1, 2, 7, 0}, RegionSpec{9, 8, 0, 0}}) {
    for (float progress : {0.0f, 0.5f, 1.0f}) {
      TransitionCall call = frames.call(empty, progress, CornerX0Y0);
      EXPECT_EQ(renderTransition(call), 1);
      call.maskValue = 3;
      EXPECT_EQ(renderTransition(call), 1);
      EXPECT_TRUE(frames.untouched());
    }
  }
}

TEST_F(TransitionTest, InvalidCallsAreRefusedUntouched) {
  const auto base = [&] { return frames.call(region, 0.5f, CornerX0Y0); };
  const struct {
    const char* name;
    void (*spoil)(TransitionCall&);
  } cases[] = {
      {"null output", [](TransitionCall& c) { c.output = nullptr; }},
      {"null sourceA", [](TransitionCall& c) { c.sourceA = nullptr; }},
      {"null sourceB", [](TransitionCall& c) { c.sourceB = nullptr; }},
      {"zero width", [](TransitionCall& c) { c.frameWidth = 0; }},
      {"negative width", [](TransitionCall& c) { c.frameWidth = -9; }},
      {"negative x", [](TransitionCall& c) { c.regionX = -1; }},
      {"negative y", [](TransitionCall& c) { c.regionY = -1; }},
      {"negative region width", [](TransitionCall& c) { c.regionWidth = -1; }},
      {"negative region height", [](TransitionCall& c) { c.regionHeight = -1; }},
      {"past the right edge", [](TransitionCall& c) { c.regionX = 3; }},
      {"x + width overflows",
       [](TransitionCall& c) {
         c.regionX = INT32_MAX;
         c.regionWidth = 2;
       }},
      {"region beyond memory",
       [](TransitionCall& c) {
         c.frameWidth = INT32_MAX;
         c.regionY = INT32_MAX;
         c.regionHeight = INT32_MAX;
       }},
  };
  for (const auto& c : cases) {
    for (float progress : {0.0f, 0.5f, 1.0f}) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << progress);
      TransitionCall call = base();
      call.progress = progress;
      c.spoil(call);
      EXPECT_EQ(renderTransition(call), -1);
      EXPECT_TRUE(frames.untouched());
    }
  }
}

TEST_F(TransitionTest, RegionTouchingTheFrameEdgesIsValid) {
  for (RegionSpec edge : {RegionSpec{0, 0, 9, 8}, RegionSpec{8, 7, 1, 1}, RegionSpec{2, 0, 7, 8}}) {
    frames.resetOutput();
    const TransitionCall call = frames.call(edge, 0.45f, CornerX1Y1, OptReverse);
    ASSERT_EQ(renderTransition(call), 1);
    EXPECT_TRUE(frames.matchesReference(call));
  }
}

TEST_F(TransitionTest, MaskedPathGoesThroughTheHostLibrary) {
  const struct {
    uint32_t options, maskValue;
  } cases[] = {{0x20, 0}, {0, 2}, {0x41, 1}, {0x10, 9}, {0x01, 3}};
  for (const auto& c : cases) {
    frames.resetOutput();
    TransitionCall call = frames.call(region, 0.5f, CornerX1Y0, c.options);
    call.maskValue = c.maskValue;
    call.compositeValue = 0x00336699;
    ASSERT_EQ(renderTransition(call), 1);
    EXPECT_TRUE(frames.matchesReference(call));
  }
}

// Each round seeded by its number, so that a failing round replays alone.
TEST(TransitionRandom, MatchesTheReferenceOnSeededCases) {
  const float nearOne = floatFromBits(0x3F7FFFFFu);
  for (int round = 0; round < 4000; ++round) {
    std::mt19937 random(static_cast<uint32_t>(round));
    const auto frameWidth = static_cast<int32_t>(1 + random() % 33);
    const auto frameRows = static_cast<int32_t>(1 + random() % 12);
    const auto placement =
        (round & 1) ? GuardedBuffer::Placement::FlushStart : GuardedBuffer::Placement::FlushEnd;
    FrameLayout layout;
    layout.bytesPerPixel = (round & 2) ? 4 : 3;
    // Half the rounds with rows further apart than the default (up to 9 bytes over).
    if (round & 4) layout.rowPitch = size_t(frameWidth) * layout.bytesPerPixel + random() % 10;
    TestFrames frames(frameWidth, frameRows, static_cast<uint32_t>(round), layout, placement);
    RegionSpec region;
    region.x = static_cast<int32_t>(random() % frameWidth);
    region.y = static_cast<int32_t>(random() % frameRows);
    region.width = static_cast<int32_t>(random() % (frameWidth - region.x + 1));
    region.height = static_cast<int32_t>(random() % (frameRows - region.y + 1));
    float progress;
    switch (random() % 6) {
      case 0:
        progress = floatFromBits(static_cast<uint32_t>(1 + random() % 1000));
        break;
      case 1:
        progress = floatFromBits(0x3F7FFFFFu - random() % 1000);
        break;
      case 2:
        progress = static_cast<float>(random() % 17) / 16.0f;
        break;  // exact ratios
      case 3:
        progress = std::nextafter(static_cast<float>(random() % 10) / 10.0f, nearOne);
        break;
      default:
        progress = static_cast<float>(random() % 100000) / 100000.0f;
        break;
    }
    const uint32_t direction = random() & 0xFF;
    const uint32_t options = random() & 0x8F;  // everything but the host-mask bits
    const TransitionCall call = frames.call(region, progress, direction, options);
    ASSERT_EQ(renderTransition(call), 1);
    ASSERT_TRUE(frames.matchesReference(call)) << "round " << round << ", " << layout.bytesPerPixel
                                               << "-byte pixels, pitch " << frames.rowPitch();
  }
}

}  // namespace
}  // namespace ds::test
