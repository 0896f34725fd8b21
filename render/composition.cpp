#include "render/composition.h"

#include <algorithm>

#include "render/scale_rect.h"

namespace ds {
namespace {

// Empty (its width or height 0) where the two do not meet.
Rect intersection(const Rect& a, const Rect& b) {
  const int32_t left = std::max(a.x, b.x);
  const int32_t top = std::max(a.y, b.y);
  const int32_t right = std::min(a.x + a.width, b.x + b.width);
  const int32_t bottom = std::min(a.y + a.height, b.y + b.height);
  if (a.empty() || b.empty() || right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

}  // namespace

void copyRegionRect(ConstFrameView from, FrameView to, const Rect& rect, RowStores stores) {
  // A rectangle copied onto itself (an output that is the background) is already there; a block
  // move may not be given the same bytes as source and target.
  if (rect.empty() || (from.firstPixel == to.firstPixel && from.rowPitch == to.rowPitch)) return;
  if (!streamingStoresAvailable()) stores = RowStores::Cached;
  const RowWriter rowWriter = rowWriterFor(stores);
  const size_t runBytes = static_cast<size_t>(rect.width) * to.bytesPerPixel;
  const uint8_t* fromLine = from.pixel(rect.x, rect.y);
  uint8_t* toLine = to.pixel(rect.x, rect.y);
  for (int32_t row = 0; row < rect.height; ++row) {
    rowWriter(toLine, fromLine, runBytes);
    fromLine += from.rowPitch;
    toLine += to.rowPitch;
  }
  finishRowStores(stores);
}

RowStores rowStoresForRegion(int32_t regionWidth, int32_t regionHeight, uint32_t bytesPerPixel) {
  return rowStoresFor(uint64_t{static_cast<uint32_t>(regionWidth)} *
                      static_cast<uint32_t>(regionHeight) * bytesPerPixel);
}

void drawComposition(const CompositionLayout& layout, ConstFrameView background,
                     ConstFrameView stretch, int32_t regionWidth, int32_t regionHeight,
                     FrameView target, const Rect& window, RowStores stores) {
  // The scaler streams its rows too: drawn in a scratch row that stays in the caches, each is
  // written around them. Streaming the block moves alone gained little at 3840 x 2160, the
  // rectangle's ordinary stores still reading every destination line first.
  copyRegionRect(background, target, intersection(layout.backgroundRuns[0], window), stores);
  copyRegionRect(background, target, intersection(layout.backgroundRuns[1], window), stores);
  const Rect& rect = layout.stretchRect;
  const Rect drawn = intersection(rect, window);
  if (drawn.empty()) return;  // the rectangle's corner may lie just past the target's last pixel
  const ScaleWindow part{static_cast<uint32_t>(drawn.x - rect.x),
                         static_cast<uint32_t>(drawn.y - rect.y),
                         static_cast<uint32_t>(drawn.width), static_cast<uint32_t>(drawn.height)};
  scalePicture(target.bytesPerPixel, stretch.firstPixel, stretch.rowPitch,
               static_cast<uint32_t>(regionWidth), static_cast<uint32_t>(regionHeight),
               target.pixel(rect.x, rect.y), target.rowPitch, rect.width, rect.height, part,
               stores);
}

}  // namespace ds
