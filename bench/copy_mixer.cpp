// A frei0r transition that only copies its first input to the output: what a host spends
// around any frei0r call, for scripts/bench-melt to time beside diagonal_stretch. It reports
// the same parameters as diagonal_stretch, so that the host does the same work setting them,
// and ignores their values.
#include <cstring>
#include <new>

#include "frei0r/frei0r_api.h"
#include "frei0r/mixer_settings.h"
#include "frei0r/param_types.h"
#include "render/frame_view.h"

#define DS_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Instance {
  unsigned int width;
  unsigned int height;
};

}  // namespace

DS_FREI0R_EXPORT int f0r_init(void) { return 1; }

DS_FREI0R_EXPORT void f0r_deinit(void) {}

DS_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  info->name = "ds_copy_mixer";
  info->author = "Diagonal-Stretch developers";
  info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = 1;
  info->minor_version = 0;
  info->num_params = ds::frei0r::ParamCount;
  info->explanation = "Copies the first input: a benchmark's floor";
}

DS_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int paramIndex) {
  if (paramIndex < 0 || paramIndex >= ds::frei0r::ParamCount) return;
  const ds::frei0r::ParamDescription& param = ds::frei0r::ParamDescriptions[paramIndex];
  info->name = param.name;
  info->type = ds::frei0r::frei0rParamType(param.type);
  info->explanation = "ignored";
}

DS_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  return new (std::nothrow) Instance{width, height};
}

DS_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
  delete static_cast<Instance*>(instance);
}

DS_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t, f0r_param_t, int) {}

// Values the host may read back: a progress, the first corner, not reversed.
DS_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t, f0r_param_t param, int paramIndex) {
  static char corner[] = "top-left";
  if (paramIndex == ds::frei0r::ParamCorner) {
    *static_cast<f0r_param_string*>(param) = corner;
  } else if (paramIndex == ds::frei0r::ParamProgress || paramIndex == ds::frei0r::ParamReverse) {
    *static_cast<double*>(param) = 0.0;
  }
}

DS_FREI0R_EXPORT void f0r_update2(f0r_instance_t instance, double, const uint32_t* inframe1,
                                  const uint32_t*, const uint32_t*, uint32_t* outframe) {
  const auto* frame = static_cast<const Instance*>(instance);
  std::memcpy(outframe, inframe1,
              static_cast<size_t>(ds::rowPitchFor(frame->width, ds::Packed32BytesPerPixel)) *
                  frame->height);
}

DS_FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                                 uint32_t* outframe) {
  f0r_update2(instance, time, inframe, inframe, nullptr, outframe);
}
