/*
 * Resamples pictures with stb_image_resize. The fitting function works out the largest size in
 * proportion, has the plain resize make it, and pastes the result in the middle of a new picture
 * of the wanted size.
 */
#include "tools/preview/picture_resize.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ds::preview {

Image resizeImage(const Image& picture, int width, int height) {
  if (width == picture.width && height == picture.height) return picture;
  Image resized(width, height);
  if (!stbir_resize_uint8(picture.pixels.data(), picture.width, picture.height, 0,
                          resized.pixels.data(), width, height, 0, 3)) {
    throw std::runtime_error("not enough memory to resize a picture");
  }
  return resized;
}

Image fitImage(const Image& picture, int width, int height) {
  if (picture.width == width && picture.height == height) return picture;
  const double scale = std::min(double(width) / picture.width, double(height) / picture.height);
  // Rounding can give 0 for a very thin picture, so each side is held to at least 1: 1000x1 into
  // 100x100 scales by 0.1 and becomes 100x1, pasted at (0, 49).
  const int fittedWidth =
      std::clamp(static_cast<int>(std::lround(picture.width * scale)), 1, width);
  const int fittedHeight =
      std::clamp(static_cast<int>(std::lround(picture.height * scale)), 1, height);
  Image fitted(width, height);
  fitted.paste(resizeImage(picture, fittedWidth, fittedHeight), (width - fittedWidth) / 2,
               (height - fittedHeight) / 2);
  return fitted;
}

}  // namespace ds::preview
