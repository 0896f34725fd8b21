// Pictures the tool draws or reshapes itself: the two built-in pictures, text labels, and
// resampling for --fit and contact-sheet thumbnails.
#pragma once

#include <string>

#include "tools/preview/frame_image.h"

namespace ds::preview {

enum class BuiltinPicture { A, B };

// Two pictures that cannot be mistaken for each other: each carries its big letter, and fine
// rings, checks, stripes and one-pixel lines, which show plainly how the nearest-neighbour
// shrink drops rows and columns.
Image drawBuiltinPicture(BuiltinPicture which, int width, int height);

struct TextBox {
  int width = 0;   // pixels, from the pen position to the right edge of the last stroke
  int height = 0;  // pixels, from the pen position to the lowest stroke
};

// Text in stb's easy font, each font unit drawn as a `scale` x `scale` block, with the top-left
// corner of the text at (x, y). Clipped to the picture.
TextBox measureText(const std::string& text, int scale);
void drawText(Image& image, int x, int y, const std::string& text, Rgb colour, int scale);

// A resampled copy of `picture` (filtered: this is for people's eyes, not the effect).
Image resizeImage(const Image& picture, int width, int height);
// `picture` scaled, keeping its proportions, to the largest size that fits width x height, and
// centred on black.
Image fitImage(const Image& picture, int width, int height);

}  // namespace ds::preview
