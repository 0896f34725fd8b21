/*
 * Pins down the arithmetic that turns a progress value and a set of direction and option bits into
 * rectangles. The early cases check single steps: classifying progress, picking a corner, scaling
 * an extent and choosing the masked path. The later ones check layoutComposition, first against
 * small regions worked out by hand, then by counting how often random layouts cover each pixel.
 * Those layouts all use progress strictly between 0 and 1; the end points and beyond are tested in
 * the classification.
 */
#include "render/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "interface/effect_bits.h"
#include "tests/support/reference.h"
#include "tests/support/seeded_rounds.h"

namespace ds {
namespace {

using test::floatFromBits;
using test::runSeededRounds;

// NaN must count as source A. Every ordered comparison with NaN is false, so a bare check for
// progress <= 0 would let it through.
TEST(ClassifyProgress, EndPointsAndTheClampedOutside) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float progress;
    ProgressKind kind;
  } cases[] = {
      {0.0f, ProgressKind::ShowSourceA},
      {-0.0f, ProgressKind::ShowSourceA},
      {std::numeric_limits<float>::quiet_NaN(), ProgressKind::ShowSourceA},
      {floatFromBits(0xFFC00001u), ProgressKind::ShowSourceA},  // negative NaN
      {floatFromBits(0x7F800001u), ProgressKind::ShowSourceA},  // signalling NaN
      {-1e-30f, ProgressKind::ShowSourceA},
      {-inf, ProgressKind::ShowSourceA},
      {1.0f, ProgressKind::ShowSourceB},
      {1.0000001f, ProgressKind::ShowSourceB},
      {inf, ProgressKind::ShowSourceB},
      {floatFromBits(1), ProgressKind::Between},  // the smallest positive value
      {0.5f, ProgressKind::Between},
      {floatFromBits(0x3F7FFFFFu), ProgressKind::Between},  // 0.99999994
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classifyProgress(c.progress), c.kind) << c.progress;
  }
}

// Rows with several corner bits fix who wins: 0xA0 holds 0x80 and 0x20, and 0x80 decides. Bits
// outside 0xF0 are ignored, so 0x2F and 0x120 both act as 0x20, and without any corner bit the
// answer is CornerX0Y0.
TEST(ChooseCorner, FirstSetBitInPrecedenceOrder) {
  const struct {
    uint32_t direction, corner;
  } cases[] = {
      {0x40, CornerX0Y0}, {0x80, CornerX0Y1},        {0x10, CornerX1Y0}, {0x20, CornerX1Y1},
      {0xF0, CornerX0Y0}, {0xC0, CornerX0Y0},        {0xA0, CornerX0Y1}, {0x30, CornerX1Y0},
      {0x2F, CornerX1Y1}, {0xFFFFFF0Fu, CornerX0Y0},  // no corner bit at all
      {0, CornerX0Y0},    {0x120, CornerX1Y1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseCorner(c.direction), c.corner) << std::hex << c.direction;
  }
}

TEST(ScaledExtent, ProductIsFormedExactlyBeforeTruncation) {
  // A single-precision product would round 10 * 0.7f up to 7 and 100 * 0.29f up to 29.
  EXPECT_EQ(scaledExtent(10, 0.7f), 6);
  // 0.29f is stored slightly below 0.29, so the exact product is about 28.9999992 and truncates to
  // 28.
  EXPECT_EQ(scaledExtent(100, 0.29f), 28);
  EXPECT_EQ(scaledExtent(7, 0.3f), 2);
  EXPECT_EQ(scaledExtent(5, 0.3f), 1);
  EXPECT_EQ(scaledExtent(1920, floatFromBits(0x3F7FFFFFu)), 1919);
  // The factor is 1 - 2^-24, which takes just under 128 off INT32_MAX. The product is a hair above
  // INT32_MAX - 128 and truncates to it.
  EXPECT_EQ(scaledExtent(INT32_MAX, floatFromBits(0x3F7FFFFFu)), INT32_MAX - 128);
  EXPECT_EQ(scaledExtent(1 << 20, floatFromBits(1)), 0);
}

TEST(SelectsMaskedPath, MaskValueOrAnyHostMaskBit) {
  EXPECT_FALSE(selectsMaskedPath(0, 0));
  EXPECT_FALSE(selectsMaskedPath(OptReverse | 0x02 | 0x8E | 0x100, 0));
  for (uint32_t bit : {0x10u, 0x20u, 0x40u}) EXPECT_TRUE(selectsMaskedPath(bit, 0));
  EXPECT_TRUE(selectsMaskedPath(0, 5));
  // The top bit alone must count too; a signed test for greater than zero would miss it.
  EXPECT_TRUE(selectsMaskedPath(0, 0x80000000u));
}

// One expected layout. The split is where the stretched rectangle's inner edges lie: for
// CornerX1Y1 plain, a 2 x 1 rectangle in a 7 x 5 region starts at 7 - 2 = 5 and 5 - 1 = 4.
// Reversed, the rectangle measures 5 x 4, the region less that extent, and stays at the same
// corner.
struct LayoutCase {
  uint32_t corner;
  bool reverse;
  int32_t splitX, splitY;
  Rect stretchRect;
};

// A 7 x 5 region at progress 0.3 (cw 2, ch 1).
const LayoutCase WorkedExample[] = {
    {CornerX0Y0, false, 2, 1, {0, 0, 2, 1}}, {CornerX0Y1, false, 2, 4, {0, 4, 2, 1}},
    {CornerX1Y0, false, 5, 1, {5, 0, 2, 1}}, {CornerX1Y1, false, 5, 4, {5, 4, 2, 1}},
    {CornerX0Y0, true, 5, 4, {0, 0, 5, 4}},  {CornerX0Y1, true, 5, 1, {0, 1, 5, 4}},
    {CornerX1Y0, true, 2, 4, {2, 0, 5, 4}},  {CornerX1Y1, true, 2, 1, {2, 1, 5, 4}},
};

TEST(LayoutComposition, WorkedExampleForEveryCornerPlainAndReverse) {
  for (const LayoutCase& c : WorkedExample) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.corner << (c.reverse ? " reverse" : ""));
    const CompositionLayout layout =
        layoutComposition(7, 5, 0.3f, c.corner, c.reverse ? OptReverse : 0);
    EXPECT_EQ(layout.corner, c.corner);
    EXPECT_EQ(layout.splitX, c.splitX);
    EXPECT_EQ(layout.splitY, c.splitY);
    EXPECT_EQ(layout.stretchRect, c.stretchRect);
    EXPECT_EQ(layout.stretchesSourceA, c.reverse);
  }
}

TEST(LayoutComposition, BackgroundRunsFollowTheCornerTable) {
  // The worked example, plain: splitX is 2 at the first column and 5 at the last, splitY 1 at
  // the first row and 4 at the last. The first run covers rows 0 to splitY - 1, the second the
  // rest.
  const struct {
    // For CornerX0Y0 the stretched 2 x 1 corner leaves 5 pixels of row 0 to the first run and 7 x
    // 4 to the second: 2 + 5 + 28 = 35 = 7 x 5.
    uint32_t corner;
    float progress;
    Rect first, second;
  } cases[] = {
      {CornerX0Y0, 0.3f, {2, 0, 5, 1}, {0, 1, 7, 4}},
      {CornerX0Y1, 0.3f, {0, 0, 7, 4}, {2, 4, 5, 1}},
      {CornerX1Y0, 0.3f, {0, 0, 5, 1}, {0, 1, 7, 4}},
      {CornerX1Y1, 0.3f, {0, 0, 7, 4}, {0, 4, 5, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.corner);
    const CompositionLayout layout = layoutComposition(7, 5, c.progress, c.corner, 0);
    EXPECT_EQ(layout.backgroundRuns[0], c.first);
    EXPECT_EQ(layout.backgroundRuns[1], c.second);
  }
}

// Just below 1, 7 and 5 scale to 6 and 4 by truncation, so the splits are 7 - 6 = 1 and 5 - 4 = 1
// and the background does not vanish.
TEST(LayoutComposition, NearlyOneLeavesOneColumnAndOneRow) {
  const CompositionLayout layout =
      layoutComposition(7, 5, floatFromBits(0x3F7FFFFFu), CornerX1Y1, 0);
  EXPECT_EQ(layout.splitX, 1);
  EXPECT_EQ(layout.splitY, 1);
  EXPECT_EQ(layout.stretchRect, (Rect{1, 1, 6, 4}));
}

TEST(LayoutComposition, RunsAndStretchRectCoverTheRegionExactlyOnce) {
  runSeededRounds(3000, [](std::mt19937& random, int64_t) {
    const auto w = static_cast<int32_t>(1 + random() % 40);
    const auto h = static_cast<int32_t>(1 + random() % 40);
    // The smallest positive float keeps progress above 0 when the random part is 0, and the factor
    // keeps it below 1.
    const float progress =
        std::nextafter(0.0f, 1.0f) + static_cast<float>(random() % 1000) / 1000.0f * 0.999999f;
    const uint32_t direction = random() & 0xFF;
    const uint32_t options = random() & 0xFF;
    const CompositionLayout layout = layoutComposition(w, h, progress, direction, options);
    std::vector<int> covered(static_cast<size_t>(w * h), 0);
    for (const Rect& rect :
         {layout.backgroundRuns[0], layout.backgroundRuns[1], layout.stretchRect}) {
      // The bounds are asserted before counting because the rectangle's coordinates index covered
      // directly. Zero sizes are allowed: a width of 1 at progress 0.5 scales to 0.
      ASSERT_GE(rect.x, 0);
      ASSERT_GE(rect.y, 0);
      ASSERT_GE(rect.width, 0);
      ASSERT_GE(rect.height, 0);
      ASSERT_LE(rect.x + rect.width, w);
      ASSERT_LE(rect.y + rect.height, h);
      for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
        for (int32_t x = rect.x; x < rect.x + rect.width; ++x) ++covered[y * w + x];
    }
    // A count of 0 is a gap and 2 or more an overlap, so both kinds of error show here.
    for (int count : covered) ASSERT_EQ(count, 1) << w << "x" << h << " p " << progress;
  });
}

}  // namespace
}  // namespace ds
