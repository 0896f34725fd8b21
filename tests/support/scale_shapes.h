// The shapes the benchmarks time, declared once for the benchmarks and for the kernel tests,
// which check every one of them against the reference: nothing is timed that is not also
// checked. Header-only, free of GoogleTest and of Google Benchmark.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "interface/effect_bits.h"
#include "render/frame_view.h"

namespace ds::test {

struct FrameSize {
  int32_t width, height;
  friend auto operator<=>(const FrameSize&, const FrameSize&) = default;
};

// Whole frames, and the pictures the scaler shrinks.
inline constexpr FrameSize BenchFrameSizes[] = {{1920, 1080}, {3840, 2160}};

// Both hosts' pixels: the Windows host's 3-byte rows padded to 4 bytes, frei0r's 4-byte rows.
inline constexpr uint32_t BenchPixelSizes[] = {PackedBgrBytesPerPixel, Packed32BytesPerPixel};
// Wide pixels (RGBA of 16-bit channels or halves, and of 32-bit floats), each one or two words
// or one vector in the kernels: at 1080p only, which keeps the run and the kernel test short.
inline constexpr uint32_t BenchWidePixelSizes[] = {8, 16};
inline constexpr FrameSize BenchWideFrameSize{1920, 1080};

// Calls visit(bytesPerPixel) for every pixel size timed in frames of this size.
template <typename Visit>
void forEachBenchPixelSize(FrameSize size, Visit visit) {
  for (const uint32_t bytesPerPixel : BenchPixelSizes) visit(bytesPerPixel);
  if (size != BenchWideFrameSize) return;
  for (const uint32_t bytesPerPixel : BenchWidePixelSizes) visit(bytesPerPixel);
}

// The scaler alone: a whole frame shrunk into a rectangle, with the frame's row pitch for both.
struct ScalerShape {
  FrameSize source;
  int32_t destinationWidth, destinationHeight;
};
inline constexpr ScalerShape BenchScalerShapes[] = {
    {{1920, 1080}, 960, 540},
    {{1920, 1080}, 1343, 755},
    {{1920, 1080}, 1728, 972},
    {{3840, 2160}, 1920, 1080},
};

// Whole frames: every progress below in both directions at every corner. Reversed, the
// rectangle's sides are what remains of the frame's, so 0.5 and 0.9 give rectangles of one
// tenth, one half and nine tenths of the frame's sides. (0.1 would repeat 0.9's shapes with
// the sources swapped; more points would make scripts/bench run longer than three minutes.)
struct BenchProgress {
  const char* name;
  float value;
};
inline constexpr BenchProgress BenchProgresses[] = {{"0.5", 0.5f}, {"0.9", 0.9f}};

// Corners by memory order (the first row in memory is Y0), as both pixel layouts store them.
struct BenchCorner {
  const char* name;
  uint32_t bit;
};
inline constexpr BenchCorner BenchCorners[] = {
    {"x0y0", CornerX0Y0}, {"x1y0", CornerX1Y0}, {"x0y1", CornerX0Y1}, {"x1y1", CornerX1Y1}};

struct FrameCase {
  BenchProgress progress;
  bool reverse;
  BenchCorner corner;

  uint32_t options() const { return reverse ? OptReverse : 0u; }
  // "p0.5/reverse/x1y1"
  std::string name() const {
    return std::string("p") + progress.name + (reverse ? "/reverse/" : "/plain/") + corner.name;
  }
};

// Calls visit(FrameCase) for every whole-frame case, in the order the benchmarks list them.
template <typename Visit>
void forEachFrameCase(Visit visit) {
  for (const BenchProgress& progress : BenchProgresses) {
    for (const bool reverse : {false, true}) {
      for (const BenchCorner& corner : BenchCorners) visit(FrameCase{progress, reverse, corner});
    }
  }
}

}  // namespace ds::test
