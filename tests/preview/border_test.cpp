// Borders, drawn by the stand-in host library on the masked path: its width is the record's
// maskValue, its colour compositeValue (0x00RRGGBB), and it lies along the stretched picture's
// edges that face the background, blended with a ramp when soft.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "interface/effect_bits.h"
#include "render/geometry.h"
#include "tests/preview/preview_test_support.h"
#include "tools/preview/image_files.h"
#include "tools/preview/picture_files.h"
#include "tools/preview/preview_render.h"

namespace ds::preview {
namespace {

constexpr int FrameWidth = 41;
constexpr int FrameHeight = 29;
constexpr uint32_t BorderWidth = 3;
constexpr float Progress = 0.4f;

struct Edge {
  bool vertical;  // a column boundary at `position`, else a row boundary
  int position;   // the boundary lies between position - 1 and position
  int from, to;   // its extent along the other axis, to exclusive
};

// The stretched rectangle's edges that lie inside the region, in memory coordinates.
std::vector<Edge> innerEdges(const Rect& rect) {
  std::vector<Edge> edges;
  if (rect.x > 0) edges.push_back({true, rect.x, rect.y, rect.y + rect.height});
  if (rect.x + rect.width < FrameWidth) {
    edges.push_back({true, rect.x + rect.width, rect.y, rect.y + rect.height});
  }
  if (rect.y > 0) edges.push_back({false, rect.y, rect.x, rect.x + rect.width});
  if (rect.y + rect.height < FrameHeight) {
    edges.push_back({false, rect.y + rect.height, rect.x, rect.x + rect.width});
  }
  return edges;
}

bool nearEdge(const Edge& edge, int x, int y, int width) {
  const int across = edge.vertical ? x : y;
  const int along = edge.vertical ? y : x;
  return across >= edge.position - width && across < edge.position + width &&
         along >= edge.from - width && along < edge.to + width;
}

const uint8_t* pixel(const Frame& frame, int x, int y) {
  return frame.data() + static_cast<size_t>(y) * frame.rowPitch() + 3 * static_cast<size_t>(x);
}

class PreviewBorder : public ::testing::Test {
 protected:
  Frame render(const EffectSettings& settings, float progress = Progress) {
    Frame output;
    EXPECT_EQ(renderPreviewFrame(a_, b_, settings, progress, output), 1);
    return output;
  }

  const Frame a_ = Frame::fromImage(test::noiseImage(FrameWidth, FrameHeight, 5));
  const Frame b_ = Frame::fromImage(test::noiseImage(FrameWidth, FrameHeight, 6));
};

// For every corner and direction: the border changes only pixels near the stretched picture's
// inner edges, paints the colour there (hard), or blends towards it (soft).
TEST_F(PreviewBorder, ChangesOnlyTheStretchedPicturesInnerEdges) {
  const uint8_t colourBytes[3] = {0x20, 0x80, 0xFF};  // 0xFF8020 in a B, G, R frame
  for (const CornerName& corner : CornerNames) {
    for (const bool reverse : {false, true}) {
      EffectSettings plain;
      plain.corner = corner.bit;
      plain.reverse = reverse;
      EffectSettings hard = plain;
      hard.borderWidth = BorderWidth;
      hard.borderColour = 0xFF8020;
      EffectSettings soft = hard;
      soft.soft = true;
      const Frame plainFrame = render(plain);
      const Frame hardFrame = render(hard);
      const Frame softFrame = render(soft);
      const std::string what = std::string(corner.name) + (reverse ? " reverse" : "");

      const CompositionLayout layout = layoutComposition(FrameWidth, FrameHeight, Progress,
                                                         corner.bit, reverse ? OptReverse : 0u);
      const std::vector<Edge> edges = innerEdges(layout.stretchRect);
      ASSERT_EQ(edges.size(), 2u) << what;
      std::vector<int> colouredNear(edges.size(), 0);
      int blended = 0, softDiffers = 0;
      for (int y = 0; y < FrameHeight; ++y) {
        for (int x = 0; x < FrameWidth; ++x) {
          const uint8_t* original = pixel(plainFrame, x, y);
          const uint8_t* withHard = pixel(hardFrame, x, y);
          const uint8_t* withSoft = pixel(softFrame, x, y);
          bool near = false;
          for (size_t i = 0; i < edges.size(); ++i) {
            if (!nearEdge(edges[i], x, y, static_cast<int>(BorderWidth))) continue;
            near = true;
            if (std::memcmp(withHard, colourBytes, 3) == 0) ++colouredNear[i];
          }
          if (!near) {
            ASSERT_EQ(0, std::memcmp(withHard, original, 3))
                << what << " hard at " << x << "," << y;
            ASSERT_EQ(0, std::memcmp(withSoft, original, 3))
                << what << " soft at " << x << "," << y;
            continue;
          }
          if (std::memcmp(withSoft, withHard, 3) != 0) ++softDiffers;
          if (std::memcmp(withSoft, original, 3) != 0 &&
              std::memcmp(withSoft, colourBytes, 3) != 0) {
            ++blended;
          }
        }
      }
      for (size_t i = 0; i < edges.size(); ++i) {
        EXPECT_GE(colouredNear[i], edges[i].to - edges[i].from)
            << what << ": edge " << i << " is not painted along its length";
      }
      EXPECT_GT(softDiffers, 0) << what;
      EXPECT_GT(blended, 0) << what << ": the soft border has no blended pixels";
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
