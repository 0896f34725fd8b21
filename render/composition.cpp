#include "render/composition.h"

#include <cstring>

#include "render/scale_rect.h"

namespace ds {

void copyRegionRect(ConstFrameView from, FrameView to, const Rect& rect) {
  if (rect.empty()) return;
  const size_t runBytes = static_cast<size_t>(rect.width) * BytesPerPixel;
  const uint8_t* fromLine = from.pixel(rect.x, rect.y);
  uint8_t* toLine = to.pixel(rect.x, rect.y);
  for (int32_t row = 0; row < rect.height; ++row) {
    std::memcpy(toLine, fromLine, runBytes);
    fromLine += from.rowPitch;
    toLine += to.rowPitch;
  }
}

void drawComposition(const CompositionLayout& layout, ConstFrameView background,
                     ConstFrameView stretch, int32_t regionWidth, int32_t regionHeight,
                     FrameView target) {
  copyRegionRect(background, target, layout.backgroundRuns[0]);
  copyRegionRect(background, target, layout.backgroundRuns[1]);
  const Rect& rect = layout.stretchRect;
  if (rect.empty()) return;  // its corner may lie just past the target's last pixel
  scalePicture(BytesPerPixel, stretch.firstPixel, stretch.rowPitch,
               static_cast<uint32_t>(regionWidth), static_cast<uint32_t>(regionHeight),
               target.pixel(rect.x, rect.y), target.rowPitch, rect.width, rect.height);
}

}  // namespace ds
