#include "render/composition.h"

#include "render/scale_rect.h"

namespace ds {

void copyRegionRect(ConstFrameView from, FrameView to, const Rect& rect, RowStores stores) {
  if (rect.empty()) return;
  if (!streamingStoresAvailable()) stores = RowStores::Cached;
  const size_t runBytes = static_cast<size_t>(rect.width) * to.bytesPerPixel;
  const uint8_t* fromLine = from.pixel(rect.x, rect.y);
  uint8_t* toLine = to.pixel(rect.x, rect.y);
  for (int32_t row = 0; row < rect.height; ++row) {
    writeRow(stores, toLine, fromLine, runBytes);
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
                     FrameView target) {
  // Only the block moves stream: the scaler measured faster with ordinary stores, also in
  // frames far larger than the caches.
  const RowStores stores = rowStoresForRegion(regionWidth, regionHeight, target.bytesPerPixel);
  copyRegionRect(background, target, layout.backgroundRuns[0], stores);
  copyRegionRect(background, target, layout.backgroundRuns[1], stores);
  const Rect& rect = layout.stretchRect;
  if (rect.empty()) return;  // its corner may lie just past the target's last pixel
  scalePicture(target.bytesPerPixel, stretch.firstPixel, stretch.rowPitch,
               static_cast<uint32_t>(regionWidth), static_cast<uint32_t>(regionHeight),
               target.pixel(rect.x, rect.y), target.rowPitch, rect.width, rect.height);
}

}  // namespace ds
