/*
 * Checks how settings given in the terms of a picture become a call to the effect, and what the
 * resulting frames show. decodePreviewCall is first tested field by field, then its call feeds the
 * reference renderer, whose pixels must equal those of renderPreviewFrame. Regions count rows from
 * the picture's top while the call and the frame's memory count from the bottom, so expected
 * values are converted between the two. The remaining tests tie corner names to what is seen and
 * check progress steps and their labels.
 */
#include "tools/preview/preview_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/effect_bits.h"
#include "tests/preview/preview_test_support.h"
#include "tests/support/reference.h"

namespace ds::preview {
namespace {

// Letter case does not matter, but the whole name must match: "top" alone and a name with a
// trailing space give no corner. Names with y1 are the top ones, as rows count upwards.
TEST(PreviewRender, ParsesCornerNames) {
  const struct {
    const char* text;
    std::optional<uint32_t> bit;
  } cases[] = {
      {"top-left", CornerX0Y1},  {"TL", CornerX0Y1},          {"x0y1", CornerX0Y1},
      {"top-right", CornerX1Y1}, {"tr", CornerX1Y1},          {"bottom-left", CornerX0Y0},
      {"bl", CornerX0Y0},        {"X0Y0", CornerX0Y0},        {"bottom-right", CornerX1Y0},
      {"br", CornerX1Y0},        {"middle", std::nullopt},    {"", std::nullopt},
      {"top", std::nullopt},     {"top-left ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCorner(c.text), c.bit) << '"' << c.text << '"';
}

// The region is given from the picture's top, the effect counts memory rows from the bottom.
TEST(PreviewRender, CallPutsTheRegionInMemoryOrderAndSettingsInTheRecordValues) {
  Frame a(7, 5), b(7, 5), output(7, 5);
  EffectSettings settings;
  settings.corner = CornerX1Y0;
  settings.reverse = true;
  // From the top the region covers rows 1 and 2 of five, so its memory y is 5 - (1 + 2) = 2.
  settings.region = PictureRegion{2, 1, 3, 2};
  settings.borderWidth = 4;
  settings.borderColour = 0x123456;
  settings.soft = true;
  const TransitionCall call = decodePreviewCall(a, b, output, settings, 0.25f);
  EXPECT_EQ(call.output, output.data());
  EXPECT_EQ(call.sourceA, a.data());
  EXPECT_EQ(call.sourceB, b.data());
  EXPECT_EQ(call.frameWidth, 7);
  EXPECT_EQ(call.regionX, 2);
  EXPECT_EQ(call.regionY, 2);  // rows 1 and 2 from the top are memory rows 3 and 2
  EXPECT_EQ(call.regionWidth, 3);
  EXPECT_EQ(call.regionHeight, 2);
  EXPECT_EQ(call.progress, 0.25f);
  EXPECT_EQ(call.direction, CornerX1Y0);
  EXPECT_EQ(call.options, OptReverse | SoftBorderOption);
  EXPECT_NE(call.options & OptHostMask, 0u);
  // The border's width and colour travel in maskValue and compositeValue; without a border both
  // are zero, as the plain call below shows.
  EXPECT_EQ(call.maskValue, 4u);
  EXPECT_EQ(call.compositeValue, 0x123456u);

  const TransitionCall plain = decodePreviewCall(a, b, output, EffectSettings{}, 0.5f);
  EXPECT_EQ(plain.regionY, 0);
  EXPECT_EQ(plain.regionWidth, 7);
  EXPECT_EQ(plain.regionHeight, 5);
  EXPECT_EQ(plain.options, 0u);
  EXPECT_EQ(plain.maskValue, 0u);
  EXPECT_EQ(plain.compositeValue, 0u);
}

// Every corner and direction, through the preview's frames, against the trivial reference: the
// region shows what the reference says and the rest of the output keeps picture A.
TEST(PreviewRender, MatchesTheReferenceForEveryCornerAndDirection) {
  const Frame a = Frame::fromImage(test::noiseImage(13, 9, 1));
  const Frame b = Frame::fromImage(test::noiseImage(13, 9, 2));
  for (const CornerName& corner : CornerNames) {
    for (const bool reverse : {false, true}) {
      for (const float progress : {0.0f, 0.3f, 0.5f, 0.999f, 1.0f}) {
        EffectSettings settings;
        settings.corner = corner.bit;
        settings.reverse = reverse;
        settings.region = PictureRegion{3, 2, 7, 5};
        Frame output;
        ASSERT_EQ(renderPreviewFrame(a, b, settings, progress, output), 1);
        // Gives the reference's call an output of its own, so the frame just rendered is not
        // involved in working out what is expected.
        Frame scratch(13, 9);
        const ::ds::test::ReferenceFrame expected =
            ::ds::test::referenceFrame(decodePreviewCall(a, b, scratch, settings, progress));
        const std::string what =
            std::string(corner.name) + (reverse ? " reverse " : " ") + std::to_string(progress);
        for (int y = 0; y < 9; ++y) {
          for (int x = 0; x < 13; ++x) {
            // A byte offset into a frame, where rows are rowPitch() apart; y counts memory rows
            // from the bottom.
            const size_t at = y * output.rowPitch() + 3 * x;
            const bool inRegion = x >= 3 && x < 10 && y >= 2 && y < 7;  // memory rows 2..6
            // The reference holds the region alone, 7 pixels to a row without padding: for x 4, y
            // 3 the index is (1 * 7 + 1) * 3 = 24. Outside the region A's own bytes are expected.
            const uint8_t* want =
                inRegion ? &expected.regionPixels[((y - 2) * 7 + (x - 3)) * 3] : a.data() + at;
            ASSERT_EQ(0, std::memcmp(output.data() + at, want, 3))
                << what << " pixel " << x << "," << y;
          }
        }
      }
    }
  }
}

// The names mean what they say on the picture: B grows out of the named corner, and reversed
// A shrinks into it.
TEST(PreviewRender, CornerNamesMatchThePictureAsSeen) {
  const Frame a = Frame::fromImage(Image(8, 6, Rgb{200, 0, 0}));
  const Frame b = Frame::fromImage(Image(8, 6, Rgb{0, 0, 200}));
  const struct {
    const char* name;
    int x, y;  // the named corner's pixel in the picture
  } corners[] = {
      {"top-left", 0, 0}, {"top-right", 7, 0}, {"bottom-left", 0, 5}, {"bottom-right", 7, 5}};
  for (const auto& named : corners) {
    for (const bool reverse : {false, true}) {
      EffectSettings settings;
      settings.corner = parseCorner(named.name).value();
      settings.reverse = reverse;
      Frame output;
      ASSERT_EQ(renderPreviewFrame(a, b, settings, 0.5f, output), 1);
      const Image seen = output.toImage();
      const Rgb stretched = reverse ? Rgb{200, 0, 0} : Rgb{0, 0, 200};
      const Rgb background = reverse ? Rgb{0, 0, 200} : Rgb{200, 0, 0};
      for (const auto& other : corners) {
        // Corners are told apart by address, so both loops must go over the array by reference.
        EXPECT_EQ(seen.at(other.x, other.y), &other == &named ? stretched : background)
            << named.name << (reverse ? " reverse" : "") << ", corner " << other.name;
      }
    }
  }
}

TEST(PreviewRender, EvenStepsRunFromExactlyZeroToExactlyOne) {
  const std::vector<float> steps = evenProgressSteps(5);
  EXPECT_EQ(steps, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
  // Counts such as 7 give steps a float cannot hold exactly, yet the ends must still be exact and
  // each step larger than the last.
  for (const int count : {2, 3, 7, 30, 1000}) {
    const std::vector<float> many = evenProgressSteps(count);
    ASSERT_EQ(many.size(), static_cast<size_t>(count));
    EXPECT_EQ(many.front(), 0.0f);
    EXPECT_EQ(many.back(), 1.0f);  // the effect's end point is the exact bit pattern of 1.0
    for (size_t i = 1; i < many.size(); ++i) EXPECT_LT(many[i - 1], many[i]);
  }
  // Labels keep at most three decimals and drop trailing zeros.
  EXPECT_EQ(progressLabel(0.0), "0");
  EXPECT_EQ(progressLabel(1.0 / 3), "0.333");
  EXPECT_EQ(progressLabel(0.25), "0.25");
}

}  // namespace
}  // namespace ds::preview
