// Our stand-in of the host library on its own: the border it derives from a coverage mask and
// how it paints it.
#include "interface/host_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "interface/effect_bits.h"
#include "render/geometry.h"
#include "tests/support/reference.h"
#include "tests/support/seeded_rounds.h"

namespace ds::test {
namespace {

// Builds a mask as HostPrepareMask takes it: 0 where the stretched picture lies, 255 for
// background. The rectangle is not clipped, so it must lie within the w x h region; one without
// width or height leaves the mask all background.
std::vector<uint8_t> coverageOf(int32_t w, int32_t h, Rect stretched) {
  std::vector<uint8_t> coverage(static_cast<size_t>(w) * h, 255);
  for (int32_t y = stretched.y; y < stretched.y + stretched.height; ++y) {
    for (int32_t x = stretched.x; x < stretched.x + stretched.width; ++x) {
      coverage[static_cast<size_t>(y) * w + x] = 0;
    }
  }
  return coverage;
}

// Hands back the answer of HostPrepareMask, which the tests hold against the number of marked
// pixels. prepared is resized to the mask, so callers may pass an empty vector or reuse one.
int32_t prepare(const std::vector<uint8_t>& coverage, std::vector<uint8_t>& prepared, int32_t w,
                int32_t h, uint32_t borderWidth) {
  prepared.assign(coverage.size(), 0x77);  // the stand-in must not count on zeros
  return HostPrepareMask(coverage.data(), prepared.data(), w, h, borderWidth, 0, 0);
}

int32_t markedCount(const std::vector<uint8_t>& weights) {
  return static_cast<int32_t>(
      std::count_if(weights.begin(), weights.end(), [](uint8_t weight) { return weight != 0; }));
}

TEST(HostPrepareMask, RefusesARegionWithoutPixelsOrANullBuffer) {
  std::vector<uint8_t> coverage(12, 0);
  std::vector<uint8_t> prepared(12, 0x77);
  const struct {
    const char* name;
    bool nullCoverage, nullPrepared;
    int32_t w, h;
  } cases[] = {
      {"null coverageMask", true, false, 4, 3}, {"null preparedMask", false, true, 4, 3},
      {"no columns", false, false, 0, 3},       {"no rows", false, false, 4, 0},
      {"negative width", false, false, -4, 3},  {"negative height", false, false, 4, -3},
  };
  for (const auto& c : cases) {
    EXPECT_LT(HostPrepareMask(c.nullCoverage ? nullptr : coverage.data(),
                              c.nullPrepared ? nullptr : prepared.data(), c.w, c.h, 2, 0, 0),
              0)
        << c.name;
    // A refused call must not have cleared or begun the mask, so all 12 bytes keep their fill
    // value.
    EXPECT_EQ(prepared, std::vector<uint8_t>(12, 0x77)) << c.name;
  }
}

TEST(HostPrepareMask, WeighsThePictureWithinTheWidthOfTheEdgesFacingTheBackground) {
  // A 5 x 4 picture in the first corner of an 8 x 6 region, border 2 pixels wide: 255 next to
  // the background, 128 one further in; the region's own edges get nothing.
  const std::vector<uint8_t> coverage = coverageOf(8, 6, Rect{0, 0, 5, 4});
  std::vector<uint8_t> prepared;
  // Column 4 over four rows and row 3 over four more columns give 8 pixels of 255; column 3 over
  // three rows and row 2 over three more give 6 of 128, 14 in all. The 128 is 255 * 1 / 2 = 127.5
  // rounded up.
  ASSERT_EQ(prepare(coverage, prepared, 8, 6, 2), 14);
  const uint8_t F = 255, H = 128;
  const std::vector<uint8_t> expected = {
      0, 0, 0, H, F, 0, 0, 0,  //
      0, 0, 0, H, F, 0, 0, 0,  //
      H, H, H, H, F, 0, 0, 0,  //
      F, F, F, F, F, 0, 0, 0,  //
      0, 0, 0, 0, 0, 0, 0, 0,  //
      0, 0, 0, 0, 0, 0, 0, 0,  //
  };
  EXPECT_EQ(prepared, expected);
}

TEST(HostPrepareMask, RampFallsEvenlyFromTheBackgroundInward) {
  // A 10 x 1 picture whose last column faces the background: a border 4 wide ramps over four
  // columns, one 20 wide over the whole picture, never reaching 0.
  const std::vector<uint8_t> coverage = coverageOf(11, 1, Rect{0, 0, 10, 1});
  std::vector<uint8_t> prepared;
  // The weight is 255 * (width - distance + 1) / width, rounded to nearest, with distance 1 next
  // to the background. At width 4 that is 255, 191.25, 127.5 and 63.75 going inward.
  ASSERT_EQ(prepare(coverage, prepared, 11, 1, 4), 4);
  EXPECT_EQ(prepared, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 64, 128, 191, 255, 0}));
  // The ten columns now lie at distances 1 to 10, all inside the border, and neighbours differ by
  // 12.75 before rounding, so no two weights can be equal.
  ASSERT_EQ(prepare(coverage, prepared, 11, 1, 20), 10);
  for (int x = 1; x < 10; ++x) EXPECT_GT(prepared[x], prepared[x - 1]) << x;
  EXPECT_EQ(prepared[9], 255);
  EXPECT_EQ(prepared[0], 140);  // 255 * 11 / 20
}

// Each case lacks one thing a border needs. These calls succeed with the answer 0, unlike
// refusals, whose answer is negative.
TEST(HostPrepareMask, NoBackgroundOrNoPictureOrNoWidthMarksNothing) {
  const struct {
    const char* name;
    Rect stretched;
    uint32_t borderWidth;
  } cases[] = {
      {"picture fills the region", Rect{0, 0, 7, 5}, 3},
      {"no picture", Rect{0, 0, 0, 0}, 3},
      {"width 0", Rect{2, 1, 5, 4}, 0},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> coverage = coverageOf(7, 5, c.stretched);
    std::vector<uint8_t> prepared;
    EXPECT_EQ(prepare(coverage, prepared, 7, 5, c.borderWidth), 0) << c.name;
    // Since prepare() fills the buffer with 0x77, a count of 0 shows that all 35 bytes were
    // written and not merely skipped.
    EXPECT_EQ(markedCount(prepared), 0) << c.name;
  }
}

TEST(HostPrepareMask, MatchesTheReferenceForEveryCornerAndWidth) {
  const int32_t w = 9, h = 7;
  for (uint32_t corner : {CornerX0Y0, CornerX0Y1, CornerX1Y0, CornerX1Y1}) {
    for (float progress : {0.1f, 0.4f, 0.75f, 0.95f}) {
      for (uint32_t options : {0u, 1u}) {
        // The masks come from the layout function of the renderer, so their shapes are those of
        // real transitions.
        const CompositionLayout layout = layoutComposition(w, h, progress, corner, options);
        const std::vector<uint8_t> coverage = coverageOf(w, h, layout.stretchRect);
        // Width 100 reaches far past the 9 x 7 region, and 255 * 0xFFFFFFFF does not fit 32 bits,
        // so the weights must come out right without wrapping.
        for (uint32_t borderWidth : {1u, 2u, 3u, 8u, 100u, 0xFFFFFFFFu}) {
          SCOPED_TRACE(::testing::Message()
                       << "corner 0x" << std::hex << corner << std::dec << " progress " << progress
                       << " options " << options << " width " << borderWidth);
          std::vector<uint8_t> prepared;
          const std::vector<uint8_t> expected = referenceBorderWeights(coverage, w, h, borderWidth);
          EXPECT_EQ(prepare(coverage, prepared, w, h, borderWidth), markedCount(expected));
          EXPECT_EQ(prepared, expected);
        }
      }
    }
  }
}

TEST(HostPrepareMask, MatchesTheReferenceOnArbitraryMasks) {
  // The host does not assume a rectangle: any pattern of coverage is weighed the same way.
  runSeededRounds(300, [](std::mt19937& random, int64_t) {
    const auto w = static_cast<int32_t>(1 + random() % 17);
    const auto h = static_cast<int32_t>(1 + random() % 13);
    std::vector<uint8_t> coverage(static_cast<size_t>(w) * h);
    // About three bytes in four are 0 and the rest take any value, so the masks also hold bytes
    // between the 0 and 255 that coverageOf() writes.
    for (uint8_t& byte : coverage) byte = random() % 4 == 0 ? static_cast<uint8_t>(random()) : 0;
    const auto borderWidth = static_cast<uint32_t>(random() % 6);
    std::vector<uint8_t> prepared;
    prepare(coverage, prepared, w, h, borderWidth);
    ASSERT_EQ(prepared, referenceBorderWeights(coverage, w, h, borderWidth));
  });
}

// HostComposite over a 4 x 3 region in frames of pitch 16 with 2 rows more than the region:
// row ends and the rows below must stay as they were.
class HostCompositeTest : public ::testing::Test {
 protected:
  static constexpr int32_t W = 4, H = 3;
  static constexpr uint32_t Pitch = 16;

  // Both buffers are five rows of 16 bytes. The seed is fixed, so each test starts from the same
  // work bytes.
  HostCompositeTest() : work(Pitch * (H + 2)), output(Pitch * (H + 2), 0xEE) {
    std::mt19937 random(5);
    for (uint8_t& byte : work) byte = static_cast<uint8_t>(random());
  }
  // What the region must hold afterwards; everything else stays 0xEE.
  void expectRegion(const std::vector<uint8_t>& expectedRegion) const {
    // Walks the whole buffer, not just the region: byte 29 is column 13 of row 1, past the 12
    // pixel bytes, and must still be 0xEE. A failed ASSERT leaves this helper only, not the
    // calling test.
    for (size_t i = 0; i < output.size(); ++i) {
      const size_t row = i / Pitch, column = i % Pitch;
      const bool inRegion = row < H && column < 3 * W;
      const int expected = inRegion ? expectedRegion[row * 3 * W + column] : 0xEE;
      ASSERT_EQ(output[i], expected) << "byte " << column << " of row " << row;
    }
  }
  // Packs the region into 36 bytes without its row ends, so that the pixel of weights[i] starts at
  // byte 3 * i.
  std::vector<uint8_t> workRegion() const {
    std::vector<uint8_t> region;
    for (size_t y = 0; y < H; ++y)
      region.insert(region.end(), &work[y * Pitch], &work[y * Pitch + 3 * W]);
    return region;
  }

  std::vector<uint8_t> work;
  std::vector<uint8_t> output;
  std::vector<uint8_t> weights = {0, 255, 128, 0, 1, 0, 0, 51, 0, 0, 0, 255};
};

TEST_F(HostCompositeTest, PaintsTheBorderSolidInTheColourBlueFirst) {
  // With the soft flag 0 a weight decides only whether a pixel is painted: 1 counts as much as
  // 255. The top byte of the colour, 0xAA, has no effect.
  ASSERT_EQ(
      HostComposite(output.data(), work.data(), weights.data(), 0xAA102030, W, H, Pitch, 0, 1), 0);
  std::vector<uint8_t> expected = workRegion();
  for (size_t i = 0; i < weights.size(); ++i) {
    if (weights[i] == 0) continue;
    expected[3 * i + 0] = 0x30;
    expected[3 * i + 1] = 0x20;
    expected[3 * i + 2] = 0x10;
  }
  expectRegion(expected);
}

TEST_F(HostCompositeTest, SoftBorderBlendsEachPixelByItsWeight) {
  // Pixel (3, 1) has weight 51: a fifth of the way from 100 to 200 is 120.
  const size_t weighted = 1 * Pitch + 3 * 3;
  work[weighted] = 100;
  ASSERT_EQ(
      HostComposite(output.data(), work.data(), weights.data(), 0x00C8C8C8, W, H, Pitch, 1, 1), 0);
  EXPECT_EQ(output[weighted], 120);
  EXPECT_EQ(output[3 * 1], 200);  // pixel (1, 0), full weight: the colour itself
  std::vector<uint8_t> expected = workRegion();
  for (size_t i = 0; i < weights.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      uint8_t& byte = expected[3 * i + c];
      // Adding 127 rounds to nearest: for byte 100 and weight 51, (100 * 204 + 200 * 51 + 127) /
      // 255 = 30727 / 255 = 120. Weight 0 gives the work byte back and 255 gives 200, so neither
      // needs its own branch.
      byte = static_cast<uint8_t>((byte * (255 - weights[i]) + 200 * weights[i] + 127) / 255);
    }
  }
  expectRegion(expected);
}

TEST_F(HostCompositeTest, WithoutAMaskValueTheRegionIsCopied) {
  // The null prepared mask is accepted because the last argument is 0; the colour and the soft
  // flag then change nothing.
  ASSERT_EQ(HostComposite(output.data(), work.data(), nullptr, 0x00FFFFFF, W, H, Pitch, 1, 0), 0);
  expectRegion(workRegion());
}

TEST_F(HostCompositeTest, RefusesWhatItCannotWriteAndWritesNothing) {
  const struct {
    const char* name;
    bool nullOutput, nullWork, nullWeights;
    int32_t w, h;
    uint32_t pitch;
  } cases[] = {
      {"null output", true, false, false, W, H, Pitch},
      {"null work frame", false, true, false, W, H, Pitch},
      {"null prepared mask", false, false, true, W, H, Pitch},
      {"no columns", false, false, false, 0, H, Pitch},
      {"no rows", false, false, false, W, 0, Pitch},
      {"pitch shorter than a row", false, false, false, W, H, 3 * W - 1},
  };
  for (const auto& c : cases) {
    // The last argument is 1, which makes null weights an error here. The short pitch is 11 bytes
    // where a row needs 12.
    EXPECT_LT(
        HostComposite(c.nullOutput ? nullptr : output.data(), c.nullWork ? nullptr : work.data(),
                      c.nullWeights ? nullptr : weights.data(), 0, c.w, c.h, c.pitch, 0, 1),
        0)
        << c.name;
    EXPECT_EQ(output, std::vector<uint8_t>(output.size(), 0xEE)) << c.name;
  }
}

TEST(HostLibrary, PrepareThenCompositeDrawsTheReferenceBorder) {
  const int32_t w = 6, h = 5;
  const uint32_t pitch = 20;
  const std::vector<uint8_t> coverage = coverageOf(w, h, Rect{2, 1, 4, 4});
  std::vector<uint8_t> work(pitch * h);
  std::mt19937 random(6);
  for (uint8_t& byte : work) byte = static_cast<uint8_t>(random());
  std::vector<uint8_t> composition;
  for (int32_t y = 0; y < h; ++y)
    composition.insert(composition.end(), &work[y * pitch], &work[y * pitch + 3 * w]);
  for (int32_t soft : {0, 1}) {
    std::vector<uint8_t> prepared;
    ASSERT_GE(prepare(coverage, prepared, w, h, 2), 0);
    std::vector<uint8_t> output(pitch * h, 0);
    HostComposite(output.data(), work.data(), prepared.data(), 0x00FF0000, w, h, pitch, soft, 1);
    std::vector<uint8_t> shown;
    for (int32_t y = 0; y < h; ++y)
      shown.insert(shown.end(), &output[y * pitch], &output[y * pitch + 3 * w]);
    // The reference gets the coverage mask and the width, not the prepared weights, so a wrong
    // result of either host call shows here.
    EXPECT_EQ(shown, referenceHostOutput(composition, coverage, w, h, 2, 0x00FF0000, soft != 0))
        << "soft " << soft;
  }
}

}  // namespace
}  // namespace ds::test
