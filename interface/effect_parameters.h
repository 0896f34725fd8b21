// The effect's description and its parameters, declared once for every front door: the frei0r
// door's parameter info, the OpenFX door's descriptors and any further door's settings read them,
// and the tests check MLT's and Kdenlive's description files against them. Each door shows them
// in its host's terms (a choice is a name to type in frei0r, an index in OpenFX), and names the
// two pictures as its host does: a hint is declared with {From}, {from} and {to} for those names
// and composed for each door at compile time (hintFor). The Windows module's own record and
// string table (effect_params.h, effect_strings.h) are its contract and stay as they are.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

#include "interface/corner_names.h"

namespace ds {

// What every door says the effect does, in one sentence without its full stop.
inline constexpr const char* EffectDescription =
    "One picture shrinks by nearest-neighbour sampling into a rectangle at a corner of the frame "
    "while the other fills the rest unscaled";

enum class ParameterType {
  Double,   // a number from minimum to maximum
  Choice,   // one of the options; its index is what OpenFX projects store, its name what frei0r's
  Boolean,  // 0 or 1
};

struct ChoiceOption {
  const char* name;   // as typed and saved by name ("top-left")
  const char* label;  // as an editor shows it ("Top left")
};

struct ParameterDeclaration {
  const char* name;   // as hosts save it and scripts name it
  const char* label;  // as an editor shows it
  // With {From}, {from} and {to} for the door's names of the two pictures (hintFor).
  const char* hint;
  // A choice's hint where a door takes its option's name as text; {options} lists the names.
  const char* hintByName;
  ParameterType type;
  double defaultValue;  // a choice's index, a boolean's 0 or 1
  double minimum;       // a double's range
  double maximum;
  std::span<const ChoiceOption> options;  // a choice's, in the order saved projects hold
};

// The corners as seen on screen, in ScreenCorners' order: option i is ScreenCorners[i].
inline constexpr std::array<ChoiceOption, std::size(ScreenCorners)> CornerOptions = [] {
  std::array<ChoiceOption, std::size(ScreenCorners)> options{};
  for (size_t i = 0; i < options.size(); ++i) {
    options[i] = {ScreenCorners[i].name, ScreenCorners[i].label};
  }
  return options;
}();

inline constexpr ParameterDeclaration ProgressParameter = {
    .name = "progress",
    .label = "Progress",
    .hint = "How far the transition has come: 0 shows {from}, 1 {to}",
    .hintByName = nullptr,
    .type = ParameterType::Double,
    .defaultValue = 0.5,
    .minimum = 0.0,
    .maximum = 1.0,
    .options = {},
};

inline constexpr ParameterDeclaration CornerParameter = {
    .name = "corner",
    .label = "Corner",
    .hint = "The corner of the frame the shrinking picture lies in, as seen on screen",
    .hintByName = "The corner of the shrinking picture: {options}",
    .type = ParameterType::Choice,
    .defaultValue = 0,
    .minimum = 0.0,
    .maximum = 0.0,
    .options = CornerOptions,
};

inline constexpr ParameterDeclaration ReverseParameter = {
    .name = "reverse",
    .label = "Reverse",
    .hint = "{From} shrinks into the corner instead of {to} growing out of it",
    .hintByName = nullptr,
    .type = ParameterType::Boolean,
    .defaultValue = 0,
    .minimum = 0.0,
    .maximum = 1.0,
    .options = {},
};

// In the order a door lists them.
inline constexpr std::array<const ParameterDeclaration*, 3> EffectParameters = {
    &ProgressParameter, &CornerParameter, &ReverseParameter};

// ---- Hints in a door's words --------------------------------------------------------------------

// The two pictures as a door's host names them: the outgoing one (shown at progress 0) and the
// incoming one.
struct PictureNames {
  std::string_view from;
  std::string_view to;
};

// A hint composed at compile time, kept in the binary as text.
struct HintText {
  static constexpr size_t Capacity = 160;
  char text[Capacity]{};
  constexpr const char* c_str() const { return text; }
};

namespace effect_parameters_detail {

constexpr void append(HintText& hint, size_t& length, std::string_view piece, bool capitalised) {
  for (size_t i = 0; i < piece.size(); ++i) {
    char c = piece[i];
    if (capitalised && i == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Past the capacity, a constant expression fails to compile: no hint is ever cut short.
    if (length + 1 >= HintText::Capacity) throw "hint longer than HintText::Capacity";
    hint.text[length++] = c;
  }
}

}  // namespace effect_parameters_detail

// `text` with {From}, {from} and {to} replaced by `names` (the first capitalised), and {options}
// by the names of `options` ("a, b, c or d").
consteval HintText composeHint(std::string_view text, PictureNames names,
                               std::span<const ChoiceOption> options = {}) {
  using effect_parameters_detail::append;
  HintText hint;
  size_t length = 0;
  while (!text.empty()) {
    if (text.starts_with("{From}")) {
      append(hint, length, names.from, true);
      text.remove_prefix(6);
    } else if (text.starts_with("{from}")) {
      append(hint, length, names.from, false);
      text.remove_prefix(6);
    } else if (text.starts_with("{to}")) {
      append(hint, length, names.to, false);
      text.remove_prefix(4);
    } else if (text.starts_with("{options}")) {
      for (size_t i = 0; i < options.size(); ++i) {
        if (i > 0) append(hint, length, i + 1 == options.size() ? " or " : ", ", false);
        append(hint, length, options[i].name, false);
      }
      text.remove_prefix(9);
    } else {
      append(hint, length, text.substr(0, 1), false);
      text.remove_prefix(1);
    }
  }
  return hint;
}

// The hint of `parameter` in a door's words: for a choice taken by name, its hintByName.
consteval HintText hintFor(const ParameterDeclaration& parameter, PictureNames names,
                           bool choiceByName = false) {
  if (choiceByName && parameter.hintByName != nullptr) {
    return composeHint(parameter.hintByName, names, parameter.options);
  }
  return composeHint(parameter.hint, names, parameter.options);
}

// Every parameter's hint in a door's words, in EffectParameters' order.
consteval std::array<HintText, EffectParameters.size()> hintsFor(PictureNames names,
                                                                 bool choiceByName = false) {
  std::array<HintText, EffectParameters.size()> hints{};
  for (size_t i = 0; i < hints.size(); ++i) {
    hints[i] = hintFor(*EffectParameters[i], names, choiceByName);
  }
  return hints;
}

}  // namespace ds
