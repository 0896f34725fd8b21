// Drawing one composition into a target: two background runs, then the shrunken picture.
#pragma once

#include "render/frame_view.h"
#include "render/geometry.h"
#include "render/row_stores.h"

namespace ds {

// Copies a rectangle of the region, row by row, from `from` to the same place in `to`, each row
// one block move. The two may be the same view, but must not overlap otherwise.
void copyRegionRect(ConstFrameView from, FrameView to, const Rect& rect,
                    RowStores stores = RowStores::Cached);

// The stores for drawing or copying a whole region of this size.
RowStores rowStoresForRegion(int32_t regionWidth, int32_t regionHeight, uint32_t bytesPerPixel);

// `background` and `stretch` are views of the region's first pixel in the two sources; the
// target is wherever the region's first pixel goes (the output, or a work frame). All three
// views have one pixel size. Only `window`, a rectangle of the region, is drawn, each pixel as
// the whole composition has it there, with `stores`.
void drawComposition(const CompositionLayout& layout, ConstFrameView background,
                     ConstFrameView stretch, int32_t regionWidth, int32_t regionHeight,
                     FrameView target, const Rect& window, RowStores stores);

}  // namespace ds
