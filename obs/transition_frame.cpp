/*
 * Turns saved setting strings and OBS's time into the numbers that one frame is drawn from.
 * Settings are matched against the name tables, then packed into one word for the render thread,
 * which unpacks them and hands them to planFrame. That bends the time through the curve, has the
 * core plan the composition from sizes and settings alone, and copies the rectangle and the
 * sampled indices out as floats. Nothing here holds state between calls; the caller owns the
 * tables.
 */
#include "obs/transition_frame.h"

#include <cstring>

#include "interface/effect_bits.h"
#include "render/transition_call.h"

namespace ds::obs {
namespace {

// The locale keys of the corner options' labels, in CornerOptions' order.
constexpr const char* CornerLabelKeys[] = {"Corner.TopLeft", "Corner.TopRight", "Corner.BottomLeft",
                                           "Corner.BottomRight"};
static_assert(std::size(CornerLabelKeys) == std::size(CornerOptions));

// Packed layout: corner bits in 0 to 7, reverse in bit 8, the curve from bit 9 up. Reversed
// ease-in-out with corner bit c packs to c + 256 + 512.
constexpr uint32_t ReverseFlag = 1u << 8;
constexpr uint32_t CurveShift = 9;
constexpr uint32_t CornerMask = 0xFFu;

}  // namespace

constinit const std::array<Choice, std::size(CornerOptions)> CornerChoices = [] {
  std::array<Choice, std::size(CornerOptions)> choices{};
  for (size_t i = 0; i < std::size(CornerOptions); ++i) {
    choices[i] = {CornerOptions[i].name, CornerLabelKeys[i]};
  }
  return choices;
}();

TransitionSettings readSettings(const char* corner, bool reverse, const char* curve, bool* known) {
  TransitionSettings settings;
  settings.reverse = reverse;
  bool cornerKnown = false;
  for (const ScreenCorner& screenCorner : ScreenCorners) {
    if (corner != nullptr && std::strcmp(corner, screenCorner.name) == 0) {
      settings.corner = cornerBit(screenCorner, RowOrder::TopDown);
      cornerKnown = true;
    }
  }
  bool curveKnown = false;
  for (size_t i = 0; i < std::size(CurveChoices); ++i) {
    if (curve != nullptr && std::strcmp(curve, CurveChoices[i].value) == 0) {
      // The position in CurveChoices becomes the enum value, so both must keep the same order.
      settings.curve = static_cast<Curve>(i);
      curveKnown = true;
    }
  }
  if (known != nullptr) *known = cornerKnown && curveKnown;
  return settings;
}

uint32_t packSettings(const TransitionSettings& settings) {
  return settings.corner | (settings.reverse ? ReverseFlag : 0u) |
         static_cast<uint32_t>(settings.curve) << CurveShift;
}

TransitionSettings unpackSettings(uint32_t packed) {
  TransitionSettings settings;
  settings.corner = packed & CornerMask;
  settings.reverse = (packed & ReverseFlag) != 0;
  // The curve has no mask, since it takes all the bits above reverse; a field added above it would
  // need one here.
  settings.curve = static_cast<Curve>(packed >> CurveShift);
  return settings;
}

float curvedTime(Curve curve, float time) {
  if (curve == Curve::Linear) return time;
  // 4t^3 up to the middle, then (t - 1)(2t - 2)^2 + 1, in single precision as OBS's slide
  // computes it, so that both move alike frame for frame.
  if (time < 0.5f) return 4.0f * time * time * time;
  // At 0.75 this is -0.5, giving -0.25 * 0.25 + 1 = 0.9375, the mirror of 0.0625 at 0.25.
  const float fromEnd = 2.0f * time - 2.0f;
  return (time - 1.0f) * fromEnd * fromEnd + 1.0f;
}

bool planFrame(const TransitionSettings& settings, uint32_t cx, uint32_t cy, float time,
               FrameTables& tables) {
  // Every integer up to 2^24 is a float.
  constexpr uint32_t Largest = uint32_t{1} << 24;
  // Also keeps the casts to int32_t below lossless. On refusal the tables still hold the previous
  // frame's values.
  if (cx == 0 || cy == 0 || cx > Largest || cy > Largest) return false;
  const auto width = static_cast<int32_t>(cx);
  const auto height = static_cast<int32_t>(cy);
  // The pixels live on the GPU: the call carries the region and the settings alone.
  const TransitionCall call =
      makeTransitionCall(CallFrames{}, wholeFrame(width, height),
                         {.progress = progressForCore(curvedTime(settings.curve, time)),
                          .direction = settings.corner,
                          .options = settings.reverse ? OptReverse : 0u});
  tables.plan = planComposition(call);
  const Rect& rect = tables.plan.stretchRect;
  tables.stretchRect = {static_cast<float>(rect.x), static_cast<float>(rect.y),
                        static_cast<float>(rect.width), static_cast<float>(rect.height)};

  // Both rows share the longer side's length: a 1920 x 1080 frame gets 3840 floats, with the row
  // indices starting at 1920.
  tables.tableWidth = cx > cy ? cx : cy;
  tables.sampleTable.assign(size_t{tables.tableWidth} * 2, 0.0f);
  std::vector<uint32_t> indices;
  sampledIndices(cx, static_cast<uint32_t>(rect.width), indices);
  for (size_t i = 0; i < indices.size(); ++i)
    tables.sampleTable[i] = static_cast<float>(indices[i]);
  sampledIndices(cy, static_cast<uint32_t>(rect.height), indices);
  for (size_t i = 0; i < indices.size(); ++i) {
    tables.sampleTable[tables.tableWidth + i] = static_cast<float>(indices[i]);
  }
  return true;
}

}  // namespace ds::obs
