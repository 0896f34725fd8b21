// The effect's settings as a person gives them, and one frame rendered through the same typed
// entry the exported lmDLLApplyEffect uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/corner_names.h"
#include "interface/effect_bits.h"
#include "render/transition.h"
#include "tools/preview/frame_types.h"

namespace ds::preview {

// The corners as seen on the picture (interface/corner_names.h), and by their bits' names in
// memory order. Frames are bottom-up, so the first row in memory (Y0) is the bottom of the
// picture.
struct CornerName {
  const char* name;        // "top-left", ...
  const char* shortName;   // "tl", ...
  const char* memoryName;  // the bit's name in memory order: "x0y1", ...
  uint32_t bit;
};

constexpr const char* memoryCornerName(uint32_t bit) {
  switch (bit) {
    case CornerX0Y0:
      return "x0y0";
    case CornerX0Y1:
      return "x0y1";
    case CornerX1Y0:
      return "x1y0";
    case CornerX1Y1:
      return "x1y1";
    default:
      return nullptr;
  }
}

inline constexpr std::array<CornerName, std::size(ScreenCorners)> CornerNames = [] {
  std::array<CornerName, std::size(ScreenCorners)> names{};
  for (size_t i = 0; i < names.size(); ++i) {
    const ScreenCorner& corner = ScreenCorners[i];
    const uint32_t bit = cornerBit(corner, RowOrder::BottomUp);
    names[i] = {corner.name, corner.shortName, memoryCornerName(bit), bit};
  }
  return names;
}();

// Accepts each of the three names above, in any letter case.
std::optional<uint32_t> parseCorner(std::string_view text);
std::string cornerName(uint32_t bit);

// A rectangle of the picture, from its top-left corner, in pixels.
struct PictureRegion {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The option bit --soft sets: one of the host-mask bits, which sends the frame through the host
// compositor, whose stand-in blends the border with a ramp for it.
inline constexpr uint32_t SoftBorderOption = OptHostMask & (~OptHostMask + 1);  // its lowest bit

inline constexpr uint32_t DefaultBorderColour = 0xFFFFFF;  // white, as 0x00RRGGBB

struct EffectSettings {
  uint32_t corner = CornerX0Y1;  // top-left
  bool reverse = false;
  std::optional<PictureRegion> region;  // the whole frame when absent
  uint32_t borderWidth = 0;             // pixels; nonzero takes the masked path
  uint32_t borderColour = DefaultBorderColour;
  bool soft = false;

  bool usesHostCompositor() const { return borderWidth != 0 || soft; }
};

// The call for one frame: the output, both sources and the region in the frames' memory order.
TransitionCall decodePreviewCall(const Frame& a, const Frame& b, Frame& output,
                                 const EffectSettings& settings, float progress);

// One frame: the output starts as a copy of A (what lies outside the region keeps showing the
// outgoing picture), then the effect draws the region. Answers the effect's own answer.
int32_t renderPreviewFrame(const Frame& a, const Frame& b, const EffectSettings& settings,
                           float progress, Frame& output);

// `count` >= 2 progress values from exactly 0 to exactly 1 in equal steps.
std::vector<float> evenProgressSteps(int count);

// A progress value as people read it, to `digits` significant digits: 0, 0.25, 0.333, 1.
std::string progressLabel(double progress, int digits = 3);

}  // namespace ds::preview
