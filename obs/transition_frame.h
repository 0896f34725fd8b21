// The OBS transition's settings and what one frame draws, without OBS's types: the settings'
// stable names, the corner and curve choices, OBS's time through the curve into the core's
// progress, and the index tables the shader looks pixels up with. The module's entry
// (obs_entry.cpp) only moves these in and out of OBS.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "interface/corner_names.h"
#include "interface/effect_parameters.h"
#include "render/composition_plan.h"

namespace ds::obs {

// Setting names, saved in users' scene collections: never rename them. The corner and the
// direction are the effect's declared parameters; the curve is this door's own.
inline constexpr const char* SettingCorner = CornerParameter.name;
inline constexpr const char* SettingReverse = ReverseParameter.name;
inline constexpr const char* SettingCurve = "curve";

// A choice of a list setting: its saved value and the key of its label in the locale file (whose
// English text for a declared option is the declaration's label: the tests compare them).
struct Choice {
  const char* value;
  const char* labelKey;
};

// The corner's declared options, in their order.
extern const std::array<Choice, std::size(CornerOptions)> CornerChoices;

enum class Curve : uint8_t { Linear, EaseInOut };
inline constexpr Choice CurveChoices[] = {
    {"linear", "Curve.Linear"},
    {"ease-in-out", "Curve.EaseInOut"},
};

struct TransitionSettings {
  uint32_t corner = cornerBit(ScreenCorners[0], RowOrder::TopDown);  // a corner bit
  bool reverse = false;
  Curve curve = Curve::Linear;
};

// The declared defaults every door has (top-left, not reversed); OBS's time as it is.
inline constexpr const char* DefaultCorner =
    CornerOptions[static_cast<size_t>(CornerParameter.defaultValue)].name;
inline constexpr bool DefaultReverse = ReverseParameter.defaultValue != 0;
inline constexpr const char* DefaultCurve = "linear";

// Settings from their saved values. An unknown or missing corner or curve (a collection edited by
// hand, or saved by a later version) reads as the default; `known` says whether both were known.
TransitionSettings readSettings(const char* corner, bool reverse, const char* curve,
                                bool* known = nullptr);

// The settings as one word, so that the render thread reads them whole while OBS's interface
// thread updates them.
uint32_t packSettings(const TransitionSettings& settings);
TransitionSettings unpackSettings(uint32_t packed);

// OBS's transition time (0..1, in either direction) through the curve: as it is, or the cubic
// ease in and out of OBS's own slide and swipe transitions.
float curvedTime(Curve curve, float time);

// What the shader needs for one frame of cx x cy pixels at OBS's time `time`.
struct FrameTables {
  CompositionPlan plan;
  // Pixels, top row first; x, y, width, height, as the shader's uniform takes them.
  std::array<float, 4> stretchRect{};
  // Two rows of `tableWidth` floats: the source column each column of the rectangle samples,
  // then the source row each of its rows samples (the rest of each row unused). Floats, as the
  // texture that carries them to the shader holds them; every index is below 2^24, so exact.
  uint32_t tableWidth = 0;
  std::vector<float> sampleTable;
};

// The frame's plan and tables, through the core's call and plan; `tables` is reused from frame
// to frame for its memory only. False (nothing to draw) for a size whose indices a float does not
// hold exactly (no GPU takes such textures either).
bool planFrame(const TransitionSettings& settings, uint32_t cx, uint32_t cy, float time,
               FrameTables& tables);

}  // namespace ds::obs
