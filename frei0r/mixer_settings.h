// The frei0r transition's parameters, decoded into the typed call of the core, and the log line of
// an unknown corner. No frei0r types here, so the door's exports stay a thin shell around these
// routines.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>

#include "interface/corner_names.h"
#include "interface/effect_parameters.h"
#include "render/transition.h"

namespace ds::frei0r {

// Parameter indices, in the order the plug-in reports them: the declaration's
// (interface/effect_parameters.h).
enum ParamIndex : int { ParamProgress = 0, ParamCorner = 1, ParamReverse = 2, ParamCount = 3 };
static_assert(EffectParameters.size() == ParamCount &&
                  EffectParameters[ParamProgress] == &ProgressParameter &&
                  EffectParameters[ParamCorner] == &CornerParameter &&
                  EffectParameters[ParamReverse] == &ReverseParameter,
              "the declaration's order");

// What f0r_get_param_info reports: the declaration in frei0r's words (a choice is a string).
struct ParamDescription {
  const char* name;
  ParameterType type;
  const char* explanation;
};
extern const ParamDescription ParamDescriptions[ParamCount];

// The corners as seen on screen (interface/corner_names.h), by their names first, then by their
// short names. frei0r frames are top-down, so the picture's top row is the frame's first row in
// memory (Y0).
struct CornerSpelling {
  const char* name;  // what f0r_get_param_value hands back when this spelling was set
  uint32_t cornerBit;
};
extern const std::array<CornerSpelling, 2 * std::size(ScreenCorners)> CornerSpellings;
inline constexpr const char* AcceptedCornerNames =
    "top-left, top-right, bottom-left, bottom-right (or tl, tr, bl, br)";

// Longest corner value read; a longer or unterminated one is unknown.
inline constexpr size_t MaxCornerValueBytes = 64;

// The spelling matched by `value` (null when unknown or null).
const CornerSpelling* findCorner(const char* value);

// How many unknown corner values an instance reports by name. A host sets its values again on
// every frame, so each is reported once; past these the instance says once that it stops, which
// bounds both its memory and the log whatever a host sends.
inline constexpr size_t ReportedCornerValuesKept = 16;

// The unknown corner values an instance has reported, matched on the bytes findCorner reads (a
// value cut short is the same as any other with those first bytes). Thread-safe: a host may set
// parameters of one instance from several threads.
class UnknownCornerLog {
 public:
  enum class Verdict { Report, ReportAndStop, Quiet };

  // Whether `value` (null included) is to be reported now; each value is so at most once.
  Verdict verdictFor(const char* value);

 private:
  struct Value {
    bool null;
    bool cut;  // longer than the bytes kept
    size_t length;
    char bytes[MaxCornerValueBytes];
  };

  std::mutex mutex_;
  size_t count_ = 0;
  bool stopped_ = false;
  Value values_[ReportedCornerValuesKept]{};
};

// One instance's settings. Each is a single atomic word, so that a host rendering from several
// threads with one instance never reads a torn value; a setting changed during a render applies
// from the next frame.
// A fresh instance holds the declared defaults.
struct MixerSettings {
  std::atomic<double> progress{ProgressParameter.defaultValue};
  std::atomic<const CornerSpelling*> corner{
      &CornerSpellings[static_cast<size_t>(CornerParameter.defaultValue)]};
  std::atomic<bool> reverse{ReverseParameter.defaultValue != 0};
};

// Sets the corner `value` names. An unknown or null one keeps the corner set before and is
// reported on standard error, where a host's log goes, once per value (`unknownCorners`
// decides): the value quoted so that the line shows exactly the bytes sent.
void setCorner(MixerSettings& settings, UnknownCornerLog& unknownCorners, const char* value);

// The most bytes any process's memory spans: the user half of a 57-bit address space (x86-64
// with five-level page tables, RISC-V Sv57), the largest a 64-bit Linux gives. A frame this size
// or larger leaves no room even for the null page; the host has stated a size it cannot have.
inline constexpr uint64_t AddressSpaceBytes = uint64_t{1} << 56;

// Frames of width x height 32-bit pixels, rows top-down without padding. False when such a frame
// cannot exist in this address space or the core cannot address it: nothing is drawn then.
bool isDrawableFrameSize(uint64_t width, uint64_t height);

// The core's call for one frame: the whole frame, sourceA the first input.
TransitionCall decodeMixerCall(const MixerSettings& settings, uint32_t width, uint32_t height,
                               const uint32_t* sourceA, const uint32_t* sourceB, uint32_t* output);

}  // namespace ds::frei0r
