// The frei0r transition: MLT (melt, Kdenlive) loads it as `frei0r.diagonal_stretch`, GStreamer as
// `frei0r-mixer-diagonal-stretch`.
// Every export tolerates what a careless host may pass: null instances, frames and values,
// unknown indices. Only these routines leave the module (exports.map for the .so,
// diagonal_stretch.def for the DLL).
#include <new>

#include "frei0r/frei0r_api.h"
#include "frei0r/mixer_settings.h"
#include "frei0r/param_types.h"
#include "interface/effect_parameters.h"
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
  info->explanation = ds::EffectDescription;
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
      ds::frei0r::setCorner(instance->settings, instance->unknownCorners,
                            *static_cast<const f0r_param_string*>(param));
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
  ds::renderTransition(ds::frei0r::decodeMixerCall(instance->settings, instance->width,
                                                   instance->height, inframe1, inframe2, outframe));
}

// Hosts look this up for every plug-in. A mixer given a single frame shows that frame, whatever
// its settings: drawn as a transition from the picture to itself it would still show a shrunken
// copy in the corner.
DS_FREI0R_EXPORT void f0r_update(f0r_instance_t handle, double /*time*/, const uint32_t* inframe,
                                 uint32_t* outframe) {
  const Instance* instance = instanceFrom(handle);
  if (instance == nullptr || !instance->drawable) return;
  ds::TransitionCall call = ds::frei0r::decodeMixerCall(
      instance->settings, instance->width, instance->height, inframe, inframe, outframe);
  call.progress = 0.0f;
  ds::renderTransition(call);
}
