// Pictures the tool draws itself: the two built-in pictures and the text of the sheets' labels.
#pragma once

#include <functional>
#include <string>

#include "tools/preview/frame_types.h"

namespace ds::preview {

// What --size takes for the built-in pictures, each side, and their size without it.
inline constexpr int MinBuiltinSide = 16;
inline constexpr int MaxBuiltinSide = 4096;
inline constexpr int DefaultBuiltinWidth = 240;
inline constexpr int DefaultBuiltinHeight = 180;

enum class BuiltinPicture { A, B };

// Two pictures that cannot be mistaken for each other: each carries its big letter, and fine
// rings, checks, stripes and one-pixel lines, which show plainly how the nearest-neighbour
// shrink drops rows and columns. `checkInterrupt`, when given, is called between rows and throws
// to stop.
Image drawBuiltinPicture(BuiltinPicture which, int width, int height,
                         const std::function<void()>& checkInterrupt = {});

struct TextBox {
  int width = 0;   // pixels, from the pen position to the right edge of the last stroke
  int height = 0;  // pixels, from the pen position to the lowest stroke
};

// Text in stb's easy font, each font unit drawn as a `scale` x `scale` block, with the top-left
// corner of the text at (x, y). Clipped to the picture.
TextBox measureText(const std::string& text, int scale);
void drawText(Image& image, int x, int y, const std::string& text, Rgb colour, int scale);

}  // namespace ds::preview
