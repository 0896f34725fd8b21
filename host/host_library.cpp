// Our stand-in of the host's effect library: it draws a border in a chosen colour around the
// shrunken picture. maskValue is the border's width in pixels, compositeValue its colour as
// 0x00RRGGBB. The border covers the pixels of the stretched picture (coverage 0) that lie within
// that width of a background pixel in their own row or column; the region's own edges have no
// background beyond them and get no border. preparedMask holds each border pixel's weight,
// 255 next to the background and falling evenly inward, never below 1; 0 elsewhere.
#include "interface/host_library.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t Failure = -1;

// A region whose masks could not exist in this address space is refused like an empty one.
bool fitsInMemory(uint64_t bytes) { return bytes <= std::numeric_limits<size_t>::max(); }

// `distance` counts from 1, the pixel next to the background, up to `width`; rounded half up.
uint8_t borderWeight(uint64_t distance, uint64_t width) {
  const uint64_t weight = (255 * (width - distance + 1) + width / 2) / width;
  return static_cast<uint8_t>(std::max<uint64_t>(weight, 1));
}

// One line of the mask, a row or a column walked either way from byte `first` in steps of
// `stride` (unsigned, so that a backward step wraps exactly): each stretched pixel gets the weight
// of its distance to the last background pixel passed, if that is nearer than what the other walks
// found. Before the first background pixel there is nothing to measure from.
void weighLine(const uint8_t* coverage, uint8_t* prepared, size_t first, size_t stride,
               size_t count, uint64_t width) {
  bool backgroundSeen = false;
  uint64_t distance = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = first + i * stride;
    if (coverage[at] != 0) {
      backgroundSeen = true;
      distance = 0;
      continue;
    }
    if (!backgroundSeen || distance >= width) continue;
    ++distance;
    prepared[at] = std::max(prepared[at], borderWeight(distance, width));
  }
}

}  // namespace

extern "C" int32_t DS_CALL HostPrepareMask(const uint8_t* coverageMask, uint8_t* preparedMask,
                                           int32_t regionWidth, int32_t regionHeight,
                                           uint32_t maskValue, uint32_t /*options*/,
                                           uint32_t /*hostContext*/) {
  if (coverageMask == nullptr || preparedMask == nullptr) return Failure;
  if (regionWidth <= 0 || regionHeight <= 0) return Failure;
  const auto w = static_cast<size_t>(regionWidth);
  const auto h = static_cast<size_t>(regionHeight);
  if (!fitsInMemory(uint64_t{w} * h)) return Failure;

  std::memset(preparedMask, 0, w * h);
  if (maskValue == 0) return 0;
  const uint64_t width = maskValue;
  const size_t back = static_cast<size_t>(-1);
  for (size_t y = 0; y < h; ++y) {
    weighLine(coverageMask, preparedMask, y * w, 1, w, width);
    weighLine(coverageMask, preparedMask, y * w + w - 1, back, w, width);
  }
  for (size_t x = 0; x < w; ++x) {
    weighLine(coverageMask, preparedMask, x, w, h, width);
    weighLine(coverageMask, preparedMask, (h - 1) * w + x, back * w, h, width);
  }

  uint64_t marked = 0;
  for (size_t i = 0; i < w * h; ++i) marked += preparedMask[i] != 0;
  return static_cast<int32_t>(std::min<uint64_t>(marked, INT32_MAX));
}

// Copies each row of the work frame into the output, then paints the border pixels: solid in
// the colour, or, with hostMaskSet, blended into the picture by their weight. Without
// maskValueSet there is no border and preparedMask is not read.
extern "C" int32_t DS_CALL HostComposite(uint8_t* outputRegion, const uint8_t* workFrame,
                                         const uint8_t* preparedMask, uint32_t compositeValue,
                                         int32_t regionWidth, int32_t regionHeight,
                                         uint32_t rowPitch, int32_t hostMaskSet,
                                         int32_t maskValueSet) {
  const bool bordered = maskValueSet != 0;
  if (outputRegion == nullptr || workFrame == nullptr || (bordered && preparedMask == nullptr)) {
    return Failure;
  }
  if (regionWidth <= 0 || regionHeight <= 0) return Failure;
  const auto w = static_cast<size_t>(regionWidth);
  const auto h = static_cast<size_t>(regionHeight);
  const uint64_t rowBytes = 3 * uint64_t{w};
  if (rowPitch < rowBytes || !fitsInMemory(uint64_t{rowPitch} * h)) return Failure;

  // The frame stores blue first.
  const uint8_t colour[3] = {static_cast<uint8_t>(compositeValue),
                             static_cast<uint8_t>(compositeValue >> 8),
                             static_cast<uint8_t>(compositeValue >> 16)};
  const bool soft = hostMaskSet != 0;
  for (size_t y = 0; y < h; ++y) {
    uint8_t* outputRow = outputRegion + y * rowPitch;
    std::memmove(outputRow, workFrame + y * rowPitch, static_cast<size_t>(rowBytes));
    if (!bordered) continue;
    const uint8_t* weights = preparedMask + y * w;
    for (size_t x = 0; x < w; ++x) {
      const unsigned weight = weights[x];
      if (weight == 0) continue;
      uint8_t* pixel = outputRow + 3 * x;
      if (!soft || weight == 255) {
        std::memcpy(pixel, colour, 3);
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        pixel[c] =
            static_cast<uint8_t>((pixel[c] * (255 - weight) + colour[c] * weight + 127) / 255);
      }
    }
  }
  return 0;
}
