// The frei0r transition: MLT (melt, Kdenlive) loads it as `frei0r.diagonal_stretch`, GStreamer as
// `frei0r-mixer-diagonal-stretch`.
// Every export tolerates what a careless host may pass: null instances, frames and values,
// unknown indices. Only these routines leave the module (exports.map for the .so,
// diagonal_stretch.def for the DLL).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "frei0r/frei0r_api.h"
#include "frei0r/mixer_settings.h"
#include "frei0r/param_types.h"
#include "render/transition.h"

#define DS_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using ds::frei0r::MixerSettings;

struct Instance {
  uint32_t width;
  uint32_t height;
  bool drawable;
  MixerSettings settings;
  ds::frei0r::UnknownCornerLog unknownCorners;
};

Instance* instanceFrom(f0r_instance_t handle) { return static_cast<Instance*>(handle); }

// Room for the longest value read with every byte escaped, and a mark of truncation.
constexpr size_t QuotedValueCapacity = 4 * ds::frei0r::MaxCornerValueBytes + sizeof "...";

// The length of the well-formed UTF-8 sequence that starts `bytes` (of `size`), 0 when there is
// none: a stray continuation byte, an overlong form, a surrogate, a code point past U+10FFFF or
// a sequence cut short.
size_t utf8SequenceLength(const unsigned char* bytes, size_t size) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return 0;
  }
  if (size < length || bytes[1] < secondLow || bytes[1] > secondHigh) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
  }
  return length;
}

// Whether a byte or sequence must be shown escaped: C0 and C1 controls and DEL (a newline in a
// project file's value would otherwise split the message, and a terminal acts on the others),
// the backslash (so that the text "\x0a" and a newline never print alike), the quote that ends
// the value on the line, and bytes that are not UTF-8.
bool needsEscape(const unsigned char* sequence, size_t length) {
  if (length == 0) return true;
  if (length == 1) {
    const unsigned char byte = sequence[0];
    return byte < 0x20 || byte == 0x7F || byte == '\\' || byte == '\'';
  }
  return length == 2 && sequence[0] == 0xC2 && sequence[1] <= 0x9F;
}

// The value as a log line can show it, unambiguously: at most the bytes that were read, those
// that need it escaped as \xHH, "..." when cut short.
void quoteForLog(const char* value, char (&quoted)[QuotedValueCapacity]) {
  const size_t readable = strnlen(value, ds::frei0r::MaxCornerValueBytes + 1);
  const size_t read = std::min(readable, ds::frei0r::MaxCornerValueBytes);
  const auto* bytes = reinterpret_cast<const unsigned char*>(value);
  size_t length = 0;
  for (size_t at = 0; at < read;) {
    const size_t sequence = utf8SequenceLength(&bytes[at], read - at);
    if (needsEscape(&bytes[at], sequence)) {
      // Each byte of an escaped sequence, so that the line says exactly what was sent.
      for (size_t i = 0; i < std::max<size_t>(sequence, 1); ++i) {
        length += static_cast<size_t>(std::snprintf(&quoted[length], 5, "\\x%02x", bytes[at + i]));
      }
      at += std::max<size_t>(sequence, 1);
    } else {
      std::memcpy(&quoted[length], &bytes[at], sequence);
      length += sequence;
      at += sequence;
    }
  }
  if (readable > read) {
    std::memcpy(&quoted[length], "...", 3);
    length += 3;
  }
  quoted[length] = '\0';
}

void setCorner(Instance& instance, const char* value) {
  const ds::frei0r::CornerSpelling* corner = ds::frei0r::findCorner(value);
  if (corner != nullptr) {
    instance.settings.corner.store(corner, std::memory_order_relaxed);
    return;
  }
  // Hosts set every parameter again on each frame: one line per value, not one per frame.
  using Verdict = ds::frei0r::UnknownCornerLog::Verdict;
  const Verdict verdict = instance.unknownCorners.verdictFor(value);
  if (verdict == Verdict::Quiet) return;
  const char* stop =
      verdict == Verdict::ReportAndStop ? "; further unknown corners are not reported" : "";
  // The host's editor shows no error of ours; standard error is where its log goes. One call,
  // so that lines of instances on other threads do not interleave with it.
  const char* kept = instance.settings.corner.load(std::memory_order_relaxed)->name;
  if (value == nullptr) {
    std::fprintf(stderr, "diagonal_stretch: no corner given; keeping %s; use %s%s\n", kept,
                 ds::frei0r::AcceptedCornerNames, stop);
    return;
  }
  char quoted[QuotedValueCapacity];
  quoteForLog(value, quoted);
  std::fprintf(stderr, "diagonal_stretch: unknown corner '%s'; keeping %s; use %s%s\n", quoted,
               kept, ds::frei0r::AcceptedCornerNames, stop);
}

}  // namespace

DS_FREI0R_EXPORT int f0r_init(void) { return 1; }

DS_FREI0R_EXPORT void f0r_deinit(void) {}

DS_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  info->name = "diagonal_stretch";
  info->author = "Diagonal-Stretch developers";
  info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
  // Whole pixels are moved, never mixed: any 32-bit channel order comes out as it went in.
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = 2;
  info->minor_version = 0;
  info->num_params = ds::frei0r::ParamCount;
  info->explanation =
      "One picture shrinks by nearest-neighbour sampling into a rectangle at a corner of the "
      "frame while the other fills the rest unscaled";
}

DS_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int paramIndex) {
  if (info == nullptr || paramIndex < 0 || paramIndex >= ds::frei0r::ParamCount) return;
  const ds::frei0r::ParamDescription& param = ds::frei0r::ParamDescriptions[paramIndex];
  info->name = param.name;
  info->type = ds::frei0r::frei0rParamType(param.type);
  info->explanation = param.explanation;
}

DS_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  // An instance of a size that cannot be drawn still exists, so that the host's parameter calls
  // work; its updates leave the output untouched.
  return new (std::nothrow)
      Instance{width, height, ds::frei0r::isDrawableFrameSize(width, height), {}, {}};
}

DS_FREI0R_EXPORT void f0r_destruct(f0r_instance_t handle) { delete instanceFrom(handle); }

DS_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t handle, f0r_param_t param,
                                          int paramIndex) {
  Instance* instance = instanceFrom(handle);
  if (instance == nullptr || param == nullptr) return;
  switch (paramIndex) {
    case ds::frei0r::ParamProgress:
      instance->settings.progress.store(*static_cast<const f0r_param_double*>(param),
                                        std::memory_order_relaxed);
      break;
    case ds::frei0r::ParamCorner:
      setCorner(*instance, *static_cast<const f0r_param_string*>(param));
      break;
    case ds::frei0r::ParamReverse:
      // frei0r's convention for booleans held in a double.
      instance->settings.reverse.store(*static_cast<const f0r_param_bool*>(param) >= 0.5,
                                       std::memory_order_relaxed);
      break;
    default:
      break;
  }
}

DS_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t handle, f0r_param_t param,
                                          int paramIndex) {
  const Instance* instance = instanceFrom(handle);
  if (instance == nullptr || param == nullptr) return;
  switch (paramIndex) {
    case ds::frei0r::ParamProgress:
      *static_cast<f0r_param_double*>(param) =
          instance->settings.progress.load(std::memory_order_relaxed);
      break;
    case ds::frei0r::ParamCorner:
      // The table's own copy of the spelling set: it outlives every instance.
      *static_cast<f0r_param_string*>(param) =
          const_cast<char*>(instance->settings.corner.load(std::memory_order_relaxed)->name);
      break;
    case ds::frei0r::ParamReverse:
      *static_cast<f0r_param_bool*>(param) =
          instance->settings.reverse.load(std::memory_order_relaxed) ? 1.0 : 0.0;
      break;
    default:
      break;
  }
}

DS_FREI0R_EXPORT void f0r_update2(f0r_instance_t handle, double /*time*/, const uint32_t* inframe1,
                                  const uint32_t* inframe2, const uint32_t* /*inframe3*/,
                                  uint32_t* outframe) {
  const Instance* instance = instanceFrom(handle);
  if (instance == nullptr || !instance->drawable) return;
  // A null frame makes the call invalid: the core then touches nothing.
  ds::renderTransition(ds::frei0r::makeTransitionCall(
      instance->settings, instance->width, instance->height, inframe1, inframe2, outframe));
}

// Hosts look this up for every plug-in. A mixer given a single frame shows that frame, whatever
// its settings: drawn as a transition from the picture to itself it would still show a shrunken
// copy in the corner.
DS_FREI0R_EXPORT void f0r_update(f0r_instance_t handle, double /*time*/, const uint32_t* inframe,
                                 uint32_t* outframe) {
  const Instance* instance = instanceFrom(handle);
  if (instance == nullptr || !instance->drawable) return;
  ds::TransitionCall call = ds::frei0r::makeTransitionCall(
      instance->settings, instance->width, instance->height, inframe, inframe, outframe);
  call.progress = 0.0f;
  ds::renderTransition(call);
}
