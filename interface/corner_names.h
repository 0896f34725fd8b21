// The corners by the names people give them, as seen on screen, for every front door that takes
// a corner by name. Which corner bit a name means depends on the order of the door's rows in
// memory, so each door says its order and gets its bit here.
#pragma once

#include <cstdint>

#include "interface/effect_bits.h"

namespace ds {

struct ScreenCorner {
  const char* name;       // "top-left", ...
  const char* shortName;  // "tl", ...
  const char* label;      // "Top left", ...: as editors show it (Kdenlive's and OpenFX's panels)
  bool top;
  bool left;
};

inline constexpr ScreenCorner ScreenCorners[] = {
    {"top-left", "tl", "Top left", true, true},
    {"top-right", "tr", "Top right", true, false},
    {"bottom-left", "bl", "Bottom left", false, true},
    {"bottom-right", "br", "Bottom right", false, false},
};

enum class RowOrder {
  TopDown,   // the first row in memory is the picture's top (frei0r)
  BottomUp,  // the first row in memory is the picture's bottom (the Windows host's bitmaps)
};

// The corner bit of `corner` in frames whose rows lie in `rows` order.
constexpr uint32_t cornerBit(const ScreenCorner& corner, RowOrder rows) {
  const bool firstRow = corner.top == (rows == RowOrder::TopDown);
  if (corner.left) return firstRow ? CornerX0Y0 : CornerX0Y1;
  return firstRow ? CornerX1Y0 : CornerX1Y1;
}

}  // namespace ds
