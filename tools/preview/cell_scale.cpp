/*
 * Reduces a frame to a cell by averaging whole blocks, by stb's filter, or by blocks first and the
 * filter after. Averaging reads the frame's own memory, which is bottom row first in B, G, R
 * order, and writes a top-down R, G, B image. The choice depends only on how the frame's sides
 * divide by the cell's.
 */
#include "tools/preview/cell_scale.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "tools/preview/picture_resize.h"

namespace ds::preview {

Image boxShrink(const Frame& frame, int factor) {
  if (factor < 1) throw std::invalid_argument("a box shrink by less than 1");
  const int width = frame.width();
  const int height = frame.height();
  const int shrunkWidth = (width + factor - 1) / factor;
  const int shrunkHeight = (height + factor - 1) / factor;
  Image shrunk(shrunkWidth, shrunkHeight);
  // One running R, G, B total per output column, cleared for each output row, so the frame is read
  // row by row in memory order.
  std::vector<uint32_t> sums(static_cast<size_t>(shrunkWidth) * 3);
  for (int shrunkRow = 0; shrunkRow < shrunkHeight; ++shrunkRow) {
    std::fill(sums.begin(), sums.end(), 0u);
    const int top = shrunkRow * factor;
    const int rows = std::min(factor, height - top);
    for (int y = top; y < top + rows; ++y) {
      // The picture's row y is memory row height - 1 - y, in B, G, R order.
      const uint8_t* pixel = frame.data() + static_cast<size_t>(height - 1 - y) * frame.rowPitch();
      uint32_t* sum = sums.data();
      // The pixel pointer runs on from block to block; the last block of a row may be narrower.
      // With width 9 and factor 4 the blocks hold 4, 4 and 1 pixels.
      for (int left = 0; left < width; left += factor, sum += 3) {
        uint32_t b = 0, g = 0, r = 0;
        for (const uint8_t* end = pixel + 3 * std::min(factor, width - left); pixel < end;
             pixel += 3) {
          b += pixel[0];
          g += pixel[1];
          r += pixel[2];
        }
        sum[0] += r;
        sum[1] += g;
        sum[2] += b;
      }
    }
    uint8_t* out = &shrunk.pixels[static_cast<size_t>(shrunkRow) * shrunkWidth * 3];
    for (int column = 0; column < shrunkWidth; ++column) {
      // Dividing by the pixels really in the block keeps cut edge blocks from darkening. Adding
      // half the count rounds to nearest: a sum of 10 over 4 pixels gives 3.
      const uint32_t count =
          static_cast<uint32_t>(rows * std::min(factor, width - column * factor));
      for (int channel = 0; channel < 3; ++channel, ++out) {
        *out = static_cast<uint8_t>((sums[static_cast<size_t>(column) * 3 + channel] + count / 2) /
                                    count);
      }
    }
  }
  return shrunk;
}

Image scaleToCell(const Frame& frame, int cellWidth, int cellHeight,
                  const std::function<void()>& checkInterrupt) {
  const int width = frame.width();
  const int height = frame.height();
  if (cellWidth < 1 || cellHeight < 1) throw std::invalid_argument("an empty contact-sheet cell");
  if (cellWidth >= width || cellHeight >= height) {
    return resizeImage(frame.toImage(checkInterrupt), cellWidth, cellHeight);
  }
  // Both sides must divide by the same factor: 960 x 540 to 320 x 180 is averaged by 3 alone.
  if (width % cellWidth == 0 && height % cellHeight == 0 &&
      width / cellWidth == height / cellHeight) {
    return boxShrink(frame, width / cellWidth);
  }
  // A box of this size spans at most half a cell pixel, so stb's filter, which sees what is
  // left, still decides how the picture looks.
  const int factor = std::min(width / cellWidth, height / cellHeight) / 2;
  // For 1920 x 1080 to 300 x 169 both quotients are 6, so the factor is 3 and the filter gets 640
  // x 360. A factor of 0 or 1 would reduce nothing, so the whole frame is converted.
  const Image reduced = factor >= 2 ? boxShrink(frame, factor) : frame.toImage(checkInterrupt);
  return resizeImage(reduced, cellWidth, cellHeight);
}

}  // namespace ds::preview
