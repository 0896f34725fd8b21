// Shrinking rendered frames to contact-sheet cells.
#pragma once

#include <functional>

#include "tools/preview/frame_types.h"

namespace ds::preview {

// The frame as a cellWidth x cellHeight picture. Where the frame's
// sides are whole multiples of the cell's by one factor, each cell pixel is the mean of its
// block of frame pixels, read straight from the frame's memory; otherwise the frame is first
// averaged down by the largest whole factor that leaves at least twice the cell's size, and
// stb's filter does the rest from there. A cell as large as the frame or larger, either way,
// goes to stb's filter whole. `checkInterrupt`, when given, is called between the rows of a whole
// frame converted for the filter, and throws to stop.
Image scaleToCell(const Frame& frame, int cellWidth, int cellHeight,
                  const std::function<void()>& checkInterrupt = {});

// The frame averaged over `factor` x `factor` blocks, as a picture of ceil(width / factor) x
// ceil(height / factor); blocks cut by the picture's right or bottom edge average what they hold.
Image boxShrink(const Frame& frame, int factor);

}  // namespace ds::preview
