// Borders, drawn by the stand-in host library on the masked path: its width is the record's
// maskValue, its colour compositeValue (0x00RRGGBB), and it lies along the stretched picture's
// edges that face the background, blended with a ramp when soft.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "render/transition.h"
#include "tests/preview/preview_test_support.h"
#include "tests/support/reference.h"
#include "tools/preview/picture_reader.h"
#include "tools/preview/preview_render.h"

namespace ds::preview {
namespace {

constexpr int FrameWidth = 41;
constexpr int FrameHeight = 29;
constexpr uint32_t BorderWidth = 3;
constexpr uint32_t BorderColour = 0xFF8020;
constexpr float Progress = 0.4f;

class PreviewBorder : public ::testing::Test {
 protected:
  Frame render(const EffectSettings& settings, float progress = Progress) {
    Frame output;
    EXPECT_EQ(renderPreviewFrame(a_, b_, settings, progress, output), 1);
    return output;
  }

  // The whole frame the tool must show, from the trivial reference and its model of the host
  // library: A outside the region, inside it the composition with the border drawn over it.
  // The call's mapping of the settings is checked by hand in preview_render_test.
  std::vector<uint8_t> expected(const EffectSettings& settings, float progress = Progress) {
    Frame frame = a_;
    const TransitionCall call = decodePreviewCall(a_, b_, frame, settings, progress);
    const ds::test::ReferenceFrame reference = ds::test::referenceFrame(call);
    EXPECT_EQ(reference.kind, ds::test::ReferenceFrame::Kind::Composition);
    const std::vector<uint8_t> shown = ds::test::referenceHostOutput(
        reference.regionPixels, reference.coverage, call.regionWidth, call.regionHeight,
        settings.borderWidth, settings.borderColour, settings.soft);
    const size_t rowBytes = 3 * static_cast<size_t>(call.regionWidth);
    for (int y = 0; y < call.regionHeight; ++y) {
      std::memcpy(frame.data() + (call.regionY + y) * call.rowPitch + 3 * size_t(call.regionX),
                  shown.data() + y * rowBytes, rowBytes);
    }
    return frame.bytes();
  }

  const Frame a_ = Frame::fromImage(test::noiseImage(FrameWidth, FrameHeight, 5));
  const Frame b_ = Frame::fromImage(test::noiseImage(FrameWidth, FrameHeight, 6));
};

// Every corner and direction, hard and soft, over the whole frame and over a region off every
// edge: the frame is the reference's pixel for pixel, and the border really changed it.
TEST_F(PreviewBorder, MatchesTheReferenceHostLibrary) {
  const std::optional<PictureRegion> regions[] = {std::nullopt, PictureRegion{5, 3, 30, 21}};
  for (const CornerName& corner : CornerNames) {
    for (const bool reverse : {false, true}) {
      for (const bool soft : {false, true}) {
        for (const std::optional<PictureRegion>& region : regions) {
          EffectSettings settings;
          settings.corner = corner.bit;
          settings.reverse = reverse;
          settings.region = region;
          EffectSettings bordered = settings;
          bordered.borderWidth = BorderWidth;
          bordered.borderColour = BorderColour;
          bordered.soft = soft;
          SCOPED_TRACE(std::string(corner.name) + (reverse ? " reverse" : "") +
                       (soft ? " soft" : " hard") + (region ? " in a region" : ""));
          const std::vector<uint8_t> want = expected(bordered);
          EXPECT_EQ(render(bordered).bytes(), want);
          EXPECT_NE(want, expected(settings)) << "no border to see";
        }
      }
    }
  }
}

TEST_F(PreviewBorder, EndPointsStayPlainCopies) {
  EffectSettings bordered;
  bordered.borderWidth = BorderWidth;
  bordered.soft = true;
  EXPECT_EQ(render(bordered, 0.0f).bytes(), a_.bytes());
  EXPECT_EQ(render(bordered, 1.0f).bytes(), b_.bytes());
}

// Through the tool: the colour given as RRGGBB is the colour in the PNG.
TEST(PreviewBorderCli, WritesTheBorderInTheColourAsked) {
  test::ScratchFolder folder;
  auto orangePixels = [&folder](const std::vector<std::string>& border) {
    std::vector<std::string> arguments = {"--size", "64x48", "--at", "0.5", "-o", "out", "--force"};
    arguments.insert(arguments.end(), border.begin(), border.end());
    const test::ToolRun result = test::runTool(arguments, folder.path());
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    const Image frame = readPicture(folder / "out/frame-at-0.5.png").image;
    int count = 0;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) count += frame.at(x, y) == Rgb{0xFF, 0x80, 0x00};
    }
    return count;
  };
  const int without = orangePixels({});
  const int with = orangePixels({"--border", "2", "--border-colour", "ff8000"});
  // Two inner edges of 32 and 24 pixels, two pixels wide: well over a hundred new pixels.
  EXPECT_GE(with - without, 2 * (32 + 24) - 4);
}

}  // namespace
}  // namespace ds::preview
