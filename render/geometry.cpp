#include "render/geometry.h"

#include <cstring>
#include <initializer_list>

#include "interface/effect_bits.h"

namespace ds {

ProgressKind classifyProgress(float progress) {
  uint32_t bits;
  std::memcpy(&bits, &progress, sizeof bits);
  if (bits == 0x3F800000u) return ProgressKind::ShowSourceB;
  // Written so that NaN, which compares false with everything, lands on sourceA.
  if (!(progress > 0.0f)) return ProgressKind::ShowSourceA;
  if (progress >= 1.0f) return ProgressKind::ShowSourceB;
  return ProgressKind::Between;
}

uint32_t chooseCorner(uint32_t direction) {
  for (uint32_t corner : {CornerX0Y0, CornerX0Y1, CornerX1Y0, CornerX1Y1}) {
    if (direction & corner) return corner;
  }
  return CornerX0Y0;
}

int32_t scaledExtent(int32_t size, float progress) {
  // A double holds the product of a 31-bit integer and a 24-bit mantissa exactly below 2^29,
  // and to within rounding that cannot reach `size` above it. A float product would round
  // 10 * 0.7f up to 7.
  return static_cast<int32_t>(static_cast<double>(size) * static_cast<double>(progress));
}

bool selectsMaskedPath(uint32_t options, uint32_t maskValue) {
  return maskValue != 0 || (options & OptHostMask) != 0;
}

CompositionLayout layoutComposition(int32_t regionWidth, int32_t regionHeight, float progress,
                                    uint32_t direction, uint32_t options) {
  const int32_t w = regionWidth;
  const int32_t h = regionHeight;
  CompositionLayout layout;
  layout.corner = chooseCorner(direction);
  const bool atFirstColumn = layout.corner == CornerX0Y0 || layout.corner == CornerX0Y1;
  const bool atFirstRow = layout.corner == CornerX0Y0 || layout.corner == CornerX1Y0;

  const int32_t grownWidth = scaledExtent(w, progress);
  const int32_t grownHeight = scaledExtent(h, progress);
  int32_t splitX = atFirstColumn ? grownWidth : w - grownWidth;
  int32_t splitY = atFirstRow ? grownHeight : h - grownHeight;
  layout.stretchesSourceA = (options & OptReverse) != 0;
  if (layout.stretchesSourceA) {
    splitX = w - splitX;
    splitY = h - splitY;
  }
  layout.splitX = splitX;
  layout.splitY = splitY;

  // Columns and rows on the corner's side of the splits belong to the shrunken picture.
  const Rect cornerColumns = atFirstColumn ? Rect{0, 0, splitX, 0} : Rect{splitX, 0, w - splitX, 0};
  const Rect otherColumns = atFirstColumn ? Rect{splitX, 0, w - splitX, 0} : Rect{0, 0, splitX, 0};
  const Rect cornerRows = atFirstRow ? Rect{0, 0, 0, splitY} : Rect{0, splitY, 0, h - splitY};
  layout.stretchRect = {cornerColumns.x, cornerRows.y, cornerColumns.width, cornerRows.height};

  // The first run is always rows 0 to splitY - 1, the second rows splitY to h - 1: the
  // corner's rows carry the other columns only, the remaining rows are whole.
  const Rect firstRows{0, 0, w, splitY};
  const Rect lastRows{0, splitY, w, h - splitY};
  if (atFirstRow) {
    layout.backgroundRuns[0] = {otherColumns.x, 0, otherColumns.width, splitY};
    layout.backgroundRuns[1] = lastRows;
  } else {
    layout.backgroundRuns[0] = firstRows;
    layout.backgroundRuns[1] = {otherColumns.x, splitY, otherColumns.width, h - splitY};
  }
  return layout;
}

}  // namespace ds
