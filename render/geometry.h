// The geometry of one transition frame: which source goes where. Pure functions, no pixels.
#pragma once

#include <cstdint>

namespace ds {

// Rectangle in region coordinates (pixels, rows counted in memory order).
struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class ProgressKind {
  ShowSourceA,  // 0, -0, NaN and everything below 0: a plain copy of sourceA
  ShowSourceB,  // exactly 1.0 and everything above: a plain copy of sourceB
  Between,      // strictly inside (0, 1): the general path
};

ProgressKind classifyProgress(float progress);

// The first corner bit set in the order of precedence; a word without any draws as CornerX0Y0.
uint32_t chooseCorner(uint32_t direction);

// trunc(size * progress) with the product formed exactly; progress must lie in (0, 1).
int32_t scaledExtent(int32_t size, float progress);

struct CompositionLayout {
  uint32_t corner = 0;
  int32_t splitX = 0;  // after the reverse option
  int32_t splitY = 0;
  bool stretchesSourceA = false;  // reverse: sourceA shrinks into the corner over sourceB
  Rect stretchRect;
  // Drawn first, in this order; together with stretchRect they cover the region exactly once.
  Rect backgroundRuns[2];
};

// Layout for a w x h region at a progress strictly between 0 and 1.
CompositionLayout layoutComposition(int32_t regionWidth, int32_t regionHeight, float progress,
                                    uint32_t direction, uint32_t options);

// True when the call must go through the host compositor.
bool selectsMaskedPath(uint32_t options, uint32_t maskValue);

}  // namespace ds
