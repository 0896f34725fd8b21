/*
 * Builds and edits top-down RGB pictures and converts them to and from the padded bottom-up BGR
 * frames that the effect works on. fromImage and toImage mirror each other, so a round trip gives
 * back the same pixels. fillRect and paste clip to the picture, while at and set index the pixels
 * directly and rely on the caller for valid coordinates.
 */
#include "tools/preview/frame_types.h"

#include <algorithm>
#include <cstring>

#include "render/frame_view.h"

namespace ds::preview {

// Neither side may be negative: the cast to size_t would make it an enormous count.
Image::Image(int imageWidth, int imageHeight, Rgb fill)
    : width(imageWidth),
      height(imageHeight),
      pixels(static_cast<size_t>(imageWidth) * static_cast<size_t>(imageHeight) * 3) {
  for (size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = fill.r;
    pixels[i + 1] = fill.g;
    pixels[i + 2] = fill.b;
  }
}

// Needs 0 <= x < width and 0 <= y < height. In a picture 4 wide, (1, 2) starts at byte (2 * 4 + 1)
// * 3 = 27.
Rgb Image::at(int x, int y) const {
  const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
  return {p[0], p[1], p[2]};
}

void Image::set(int x, int y, Rgb colour) {
  uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
  p[0] = colour.r;
  p[1] = colour.g;
  p[2] = colour.b;
}

void Image::fillRect(int x, int y, int rectWidth, int rectHeight, Rgb colour) {
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  // At x = -2 a rectangle 5 wide covers columns 0 to 2; one wholly outside leaves the loops with
  // nothing to do.
  const int right = std::min(x + rectWidth, width);
  const int bottom = std::min(y + rectHeight, height);
  for (int row = top; row < bottom; ++row) {
    for (int column = left; column < right; ++column) set(column, row, colour);
  }
}

void Image::paste(const Image& from, int x, int y) {
  const int left = std::max(x, 0);
  const int right = std::min(x + from.width, width);
  // Without this return a negative width would become a huge byte count for memcpy.
  if (left >= right) return;
  const size_t rowBytes = static_cast<size_t>(right - left) * 3;
  for (int row = std::max(y, 0); row < std::min(y + from.height, height); ++row) {
    // Skips the part of `from` cut off at the left or top: at x = -2 copying starts from its
    // column 2.
    const uint8_t* source =
        &from.pixels[(static_cast<size_t>(row - y) * from.width + (left - x)) * 3];
    std::memcpy(&pixels[(static_cast<size_t>(row) * width + left) * 3], source, rowBytes);
  }
}

// bytes_ is sized from rowPitch_, so rowPitch_ must stay declared before it in the class.
Frame::Frame(int frameWidth, int frameHeight)
    : width_(frameWidth),
      height_(frameHeight),
      rowPitch_(static_cast<size_t>(rowPitchFor(frameWidth, PackedBgrBytesPerPixel))),
      bytes_(rowPitch_ * static_cast<size_t>(frameHeight)) {}

Frame Frame::fromImage(const Image& image, const std::function<void()>& checkInterrupt) {
  Frame frame(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    if (checkInterrupt) checkInterrupt();
    // Memory row 0 is the bottom of the picture.
    const uint8_t* source = &image.pixels[static_cast<size_t>(image.height - 1 - y) *
                                          static_cast<size_t>(image.width) * 3];
    // Each row starts afresh from the pitch, because the inner loop stops at the last pixel and
    // leaves the padding zero.
    uint8_t* target = frame.data() + static_cast<size_t>(y) * frame.rowPitch_;
    for (int x = 0; x < image.width; ++x, source += 3, target += 3) {
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
    }
  }
  return frame;
}

Image Frame::toImage(const std::function<void()>& checkInterrupt) const {
  Image image(width_, height_);
  for (int y = 0; y < height_; ++y) {
    if (checkInterrupt) checkInterrupt();
    // The last row in memory is the top of the picture; the padding is never read.
    const uint8_t* source = data() + static_cast<size_t>(height_ - 1 - y) * rowPitch_;
    uint8_t* target = &image.pixels[static_cast<size_t>(y) * static_cast<size_t>(width_) * 3];
    for (int x = 0; x < width_; ++x, source += 3, target += 3) {
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
    }
  }
  return image;
}

}  // namespace ds::preview
