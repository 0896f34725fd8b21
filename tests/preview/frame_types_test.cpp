#include "tools/preview/frame_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "interface/le32.h"
#include "render/frame_view.h"
#include "tests/preview/preview_test_support.h"
#include "tools/preview/picture_reader.h"

namespace ds::preview {
namespace {

using test::noiseImage;
using test::ScratchFolder;

// A 24-bit bottom-up BMP file with the given pixel rows, as a Windows program writes it.
std::string bmpFile(int width, int height, const std::vector<uint8_t>& pixelRows) {
  std::vector<uint8_t> bytes(54 + pixelRows.size(), 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  writeLe32(bytes.data(), 2, static_cast<uint32_t>(54 + pixelRows.size()));
  writeLe32(bytes.data(), 10, 54);
  writeLe32(bytes.data(), 14, 40);
  writeLe32(bytes.data(), 18, static_cast<uint32_t>(width));
  writeLe32(bytes.data(), 22, static_cast<uint32_t>(height));
  bytes[26] = 1;   // planes
  bytes[28] = 24;  // bits per pixel
  writeLe32(bytes.data(), 34, static_cast<uint32_t>(pixelRows.size()));
  std::copy(pixelRows.begin(), pixelRows.end(), bytes.begin() + 54);
  return std::string(bytes.begin(), bytes.end());
}

TEST(FrameTypes, RowPitchIsThreeBytesAPixelPaddedToFour) {
  const struct {
    int width;
    size_t pitch;
  } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {6, 20}, {7, 24}, {9, 28}, {720, 2160}};
  for (const auto& c : cases) {
    const Frame frame = Frame::fromImage(Image(c.width, 3));
    EXPECT_EQ(frame.rowPitch(), c.pitch) << "width " << c.width;
    EXPECT_EQ(frame.bytes().size(), c.pitch * 3) << "width " << c.width;
  }
}

// Row 0 in memory is the bottom of the picture and pixels are B, G, R, as in a Windows DIB; the
// fill bytes at each row's end stay zero.
TEST(FrameTypes, HoldsPicturesBottomUpInBgrWithZeroFill) {
  const Image image = noiseImage(5, 3, 7);
  const Frame frame = Frame::fromImage(image);
  ASSERT_EQ(frame.rowPitch(), 16u);
  for (int memoryRow = 0; memoryRow < 3; ++memoryRow) {
    const uint8_t* row = frame.data() + memoryRow * frame.rowPitch();
    for (int x = 0; x < 5; ++x) {
      const Rgb expected = image.at(x, 2 - memoryRow);
      EXPECT_EQ(row[3 * x], expected.b);
      EXPECT_EQ(row[3 * x + 1], expected.g);
      EXPECT_EQ(row[3 * x + 2], expected.r);
    }
    EXPECT_EQ(row[15], 0) << "fill byte of memory row " << memoryRow;
  }
}

TEST(FrameTypes, ConvertsBackToTheSamePicture) {
  for (const int width : {1, 2, 3, 5, 7, 33}) {
    const Image image = noiseImage(width, 4, static_cast<uint32_t>(width));
    EXPECT_EQ(Frame::fromImage(image).toImage().pixels, image.pixels) << "width " << width;
  }
}

// A BMP file's pixel array is already a frame: decoding it through the tool must give those
// very bytes back, padding and row order included.
TEST(FrameTypes, BmpFileDecodesToItsOwnPixelArray) {
  ScratchFolder folder;
  for (const int width : {5, 7, 9}) {
    const int height = 3;
    const size_t pitch = static_cast<size_t>(rowPitchFor(width, PackedBgrBytesPerPixel));
    std::vector<uint8_t> rows(pitch * height, 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < 3 * width; ++x)
        rows[y * pitch + x] = static_cast<uint8_t>(31 * y + 7 * x + width);
    }
    const auto path = folder / ("odd-" + std::to_string(width) + ".bmp");
    test::writeBytes(path, bmpFile(width, height, rows));
    const Frame frame = Frame::fromImage(readPicture(path).image);
    EXPECT_EQ(frame.width(), width);
    EXPECT_EQ(frame.height(), height);
    EXPECT_EQ(frame.bytes(), rows) << "width " << width;
  }
}

TEST(FrameTypes, PngOfOddWidthDecodesIntoPaddedFrame) {
  ScratchFolder folder;
  const Image image = noiseImage(5, 4, 11);
  test::writePng(folder / "five.png", image);
  const Frame frame = Frame::fromImage(readPicture(folder / "five.png").image);
  EXPECT_EQ(frame.rowPitch(), 16u);
  EXPECT_EQ(frame.bytes(), Frame::fromImage(image).bytes());
}

}  // namespace
}  // namespace ds::preview
