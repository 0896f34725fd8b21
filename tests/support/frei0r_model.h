// What the frei0r plug-in must make of its parameters, written from its rules for the tests and
// the fuzzer: it shares nothing with the plug-in's own decoding (frei0r/mixer_settings), so that
// a fault there shows against it. Header-only, free of GoogleTest.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "interface/corner_names.h"
#include "interface/effect_bits.h"
#include "render/transition_call.h"

namespace ds::test {

// The corners as seen on screen, named as interface/corner_names.h names them. frei0r frames are
// top-down, the top row first in memory (Y0).
struct Frei0rCorner {
  const char* name;
  uint32_t cornerBit;
};

constexpr uint32_t frei0rCornerBitOf(const ScreenCorner& corner) {
  if (corner.top) return corner.left ? CornerX0Y0 : CornerX1Y0;
  return corner.left ? CornerX0Y1 : CornerX1Y1;
}

// The four long names first, then the short ones.
inline constexpr std::array<Frei0rCorner, 2 * std::size(ScreenCorners)> Frei0rCorners = [] {
  std::array<Frei0rCorner, 2 * std::size(ScreenCorners)> corners{};
  for (size_t i = 0; i < std::size(ScreenCorners); ++i) {
    const ScreenCorner& corner = ScreenCorners[i];
    corners[i] = {corner.name, frei0rCornerBitOf(corner)};
    corners[std::size(ScreenCorners) + i] = {corner.shortName, frei0rCornerBitOf(corner)};
  }
  return corners;
}();
inline constexpr std::span<const Frei0rCorner> Frei0rLongCorners{Frei0rCorners.data(),
                                                                 std::size(ScreenCorners)};

// The spelling `name` is, or null.
inline const Frei0rCorner* frei0rCornerNamed(std::string_view name) {
  for (const Frei0rCorner& corner : Frei0rCorners) {
    if (name == corner.name) return &corner;
  }
  return nullptr;
}

// The corner bit of a spelling; 0 for a name that is none.
inline uint32_t frei0rCornerBit(std::string_view name) {
  const Frei0rCorner* corner = frei0rCornerNamed(name);
  return corner != nullptr ? corner->cornerBit : 0;
}

// The long name of a corner bit; null for anything else.
inline const char* frei0rCornerName(uint32_t cornerBit) {
  for (const Frei0rCorner& corner : Frei0rLongCorners) {
    if (corner.cornerBit == cornerBit) return corner.name;
  }
  return nullptr;
}

// The progress the core is given for the double a host sets: clamped to 0..1, NaN as 0, in
// single precision.
inline float frei0rCoreProgress(double progress) {
  if (std::isnan(progress) || progress <= 0.0) return 0.0f;
  if (progress >= 1.0) return 1.0f;
  return static_cast<float>(progress);
}

// The core's call the plug-in must make for one frame: the whole of top-down frames of
// frameWidth x frameRows 32-bit pixels, rows without padding, sourceA the first input.
inline TransitionCall frei0rModelCall(uint8_t* output, const uint8_t* sourceA,
                                      const uint8_t* sourceB, int32_t frameWidth, int32_t frameRows,
                                      double progress, uint32_t cornerBit, bool reverse) {
  return makeTransitionCall({.output = output,
                             .sourceA = sourceA,
                             .sourceB = sourceB,
                             .frameWidth = frameWidth,
                             .rowPitch = int64_t{frameWidth} * 4,
                             .bytesPerPixel = 4},
                            wholeFrame(frameWidth, frameRows),
                            {.progress = frei0rCoreProgress(progress),
                             .direction = cornerBit,
                             .options = reverse ? OptReverse : 0u});
}

}  // namespace ds::test
