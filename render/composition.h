// Drawing one composition into a target: two background runs, then the shrunken picture.
#pragma once

#include "render/frame_view.h"
#include "render/geometry.h"

namespace ds {

// Copies a rectangle of the region, row by row, from `from` to the same place in `to`.
void copyRegionRect(ConstFrameView from, FrameView to, const Rect& rect);

// `background` and `stretch` are views of the region's first pixel in the two sources; the
// target is wherever the region's first pixel goes (the output, or a work frame).
void drawComposition(const CompositionLayout& layout, ConstFrameView background,
                     ConstFrameView stretch, int32_t regionWidth, int32_t regionHeight,
                     FrameView target);

}  // namespace ds
