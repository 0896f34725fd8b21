/*
 * Checks the shrinking of rendered frames to sheet cells against two references. Noise pictures go
 * through boxShrink and must equal, byte for byte, block means worked out here the slow way.
 * scaleToCell must give those same means when both sides shrink by one whole factor; for other
 * sizes it must give the exact size asked and stay near resizeImage's result.
 */
#include "tools/preview/cell_scale.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/preview/preview_test_support.h"
#include "tools/preview/builtin_pictures.h"
#include "tools/preview/picture_resize.h"

namespace ds::preview {
namespace {

// The mean of each block, worked out pixel by pixel from the picture.
Image blockMeans(const Image& picture, int factor) {
  // Rounds up, so a partial block at the right or bottom still gets a pixel: 50 wide by 4 gives
  // 13, the last covering two columns.
  const int width = (picture.width + factor - 1) / factor;
  const int height = (picture.height + factor - 1) / factor;
  Image means(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Counts the pixels really inside the picture, since dividing an edge block by factor
      // squared would darken it.
      int sum[3] = {}, count = 0;
      for (int dy = 0; dy < factor && y * factor + dy < picture.height; ++dy) {
        for (int dx = 0; dx < factor && x * factor + dx < picture.width; ++dx) {
          const Rgb p = picture.at(x * factor + dx, y * factor + dy);
          sum[0] += p.r;
          sum[1] += p.g;
          sum[2] += p.b;
          ++count;
        }
      }
      // Adding half the count rounds to nearest, halves upwards: a sum of 10 over 4 pixels gives
      // 12 / 4 = 3.
      auto mean = [&](int s) { return static_cast<uint8_t>((s + count / 2) / count); };
      means.set(x, y, {mean(sum[0]), mean(sum[1]), mean(sum[2])});
    }
  }
  return means;
}

TEST(CellScale, BoxShrinkIsTheMeanOfEachBlockEdgesIncluded) {
  struct Case {
    int width, height, factor;
  };
  // In turn: blocks that fit exactly, two sizes with partial edge blocks, a factor of 1 that must
  // copy, and a block larger than the picture, which leaves one pixel.
  for (const Case& c :
       {Case{48, 36, 4}, Case{50, 37, 4}, Case{7, 5, 3}, Case{9, 9, 1}, Case{5, 3, 8}}) {
    const Image picture = test::noiseImage(c.width, c.height, 11);
    const Image shrunk = boxShrink(Frame::fromImage(picture), c.factor);
    const Image expected = blockMeans(picture, c.factor);
    ASSERT_EQ(shrunk.width, expected.width);
    ASSERT_EQ(shrunk.height, expected.height);
    EXPECT_EQ(shrunk.pixels, expected.pixels) << c.width << "x" << c.height << " by " << c.factor;
  }
}

TEST(CellScale, WholeRatiosTakeTheBoxOthersStaySizedAndClose) {
  // The 4K grid's ratio: 3840x2160 to 320x180 is 12 both ways.
  const Image picture = drawBuiltinPicture(BuiltinPicture::B, 384, 216);
  const Frame frame = Frame::fromImage(picture);
  EXPECT_EQ(scaleToCell(frame, 32, 18).pixels, blockMeans(picture, 12).pixels);

  struct Case {
    int width, height;
  };
  // The sizes cover uneven ratios, the frame's own size and an enlargement.
  for (const Case& c : {Case{100, 56}, Case{33, 19}, Case{384, 216}, Case{500, 300}}) {
    const Image cell = scaleToCell(frame, c.width, c.height);
    ASSERT_EQ(cell.width, c.width);
    ASSERT_EQ(cell.height, c.height);
    // Against stb's filter over the whole picture: a coarse look, not the same bytes.
    const Image reference = resizeImage(picture, c.width, c.height);
    // Sums absolute differences so that errors of opposite sign cannot cancel; their mean must
    // stay below 12.
    double difference = 0;
    for (size_t i = 0; i < cell.pixels.size(); ++i) {
      difference += std::abs(cell.pixels[i] - reference.pixels[i]);
    }
    EXPECT_LT(difference / double(cell.pixels.size()), 12) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace ds::preview
