// The OBS Studio module diagonal-stretch-obs: the scene transition diagonal_stretch_transition.
// OBS hands over both scenes as textures; the core plans the frame on the CPU (transition_frame)
// and one sprite draws it with the effect file's lookups. Nothing is kept from frame to frame but
// the texture that carries the index tables: OBS's time may move back and forth (Studio Mode's
// T-bar).
#include <graphics/vec2.h>
#include <graphics/vec4.h>
#include <obs-module.h>

#include <atomic>
#include <new>

#include "obs/transition_frame.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("diagonal-stretch-obs", "en-US")

namespace {

using ds::obs::FrameTables;
using ds::obs::TransitionSettings;

constexpr const char* TransitionId = "diagonal_stretch_transition";

struct Transition {
  obs_source_t* source = nullptr;
  gs_effect_t* effect = nullptr;
  gs_eparam_t* background = nullptr;
  gs_eparam_t* stretched = nullptr;
  gs_eparam_t* sampleTable = nullptr;
  gs_eparam_t* frameSize = nullptr;
  gs_eparam_t* stretchRect = nullptr;
  // Settings change on OBS's interface thread and are read on its graphics thread.
  std::atomic<uint32_t> settings{ds::obs::packSettings(TransitionSettings{})};
  // Graphics thread only: the tables' texture, made anew when a frame needs a wider one, and the
  // tables' memory.
  gs_texture_t* tableTexture = nullptr;
  uint32_t tableTextureWidth = 0;
  FrameTables tables;
};

const char* transitionName(void*) { return obs_module_text("DiagonalStretch"); }

void updateTransition(void* data, obs_data_t* settings) {
  auto* transition = static_cast<Transition*>(data);
  bool known = true;
  const TransitionSettings read =
      ds::obs::readSettings(obs_data_get_string(settings, ds::obs::SettingCorner),
                            obs_data_get_bool(settings, ds::obs::SettingReverse),
                            obs_data_get_string(settings, ds::obs::SettingCurve), &known);
  if (!known) {
    blog(LOG_WARNING, "[diagonal-stretch-obs] unknown corner '%s' or curve '%s': using the default",
         obs_data_get_string(settings, ds::obs::SettingCorner),
         obs_data_get_string(settings, ds::obs::SettingCurve));
  }
  transition->settings.store(ds::obs::packSettings(read), std::memory_order_relaxed);
}

void destroyTransition(void* data) {
  auto* transition = static_cast<Transition*>(data);
  obs_enter_graphics();
  gs_texture_destroy(transition->tableTexture);
  gs_effect_destroy(transition->effect);
  obs_leave_graphics();
  delete transition;
}

void* createTransition(obs_data_t* settings, obs_source_t* source) {
  char* path = obs_module_file("diagonal_stretch.effect");
  if (path == nullptr) {
    blog(LOG_ERROR,
         "[diagonal-stretch-obs] diagonal_stretch.effect is missing from the data folder");
    return nullptr;
  }
  obs_enter_graphics();
  gs_effect_t* effect = gs_effect_create_from_file(path, nullptr);
  obs_leave_graphics();
  if (effect == nullptr) {
    blog(LOG_ERROR, "[diagonal-stretch-obs] could not load %s", path);
    bfree(path);
    return nullptr;
  }
  bfree(path);
  auto* transition = new (std::nothrow) Transition;
  if (transition == nullptr) {
    obs_enter_graphics();
    gs_effect_destroy(effect);
    obs_leave_graphics();
    return nullptr;
  }
  transition->source = source;
  transition->effect = effect;
  transition->background = gs_effect_get_param_by_name(effect, "background");
  transition->stretched = gs_effect_get_param_by_name(effect, "stretched");
  transition->sampleTable = gs_effect_get_param_by_name(effect, "sample_table");
  transition->frameSize = gs_effect_get_param_by_name(effect, "frame_size");
  transition->stretchRect = gs_effect_get_param_by_name(effect, "stretch_rect");
  updateTransition(transition, settings);
  return transition;
}

// The tables' texture, at least `width` wide; null when the GPU refuses one.
gs_texture_t* tableTextureFor(Transition& transition, uint32_t width) {
  if (transition.tableTexture != nullptr && transition.tableTextureWidth >= width) {
    return transition.tableTexture;
  }
  gs_texture_destroy(transition.tableTexture);
  transition.tableTexture = gs_texture_create(width, 2, GS_R32F, 1, nullptr, GS_DYNAMIC);
  transition.tableTextureWidth = transition.tableTexture != nullptr ? width : 0;
  return transition.tableTexture;
}

void drawFrame(void* data, gs_texture_t* a, gs_texture_t* b, float time, uint32_t cx, uint32_t cy) {
  auto& transition = *static_cast<Transition*>(data);
  const TransitionSettings settings =
      ds::obs::unpackSettings(transition.settings.load(std::memory_order_relaxed));
  FrameTables& tables = transition.tables;
  if (!ds::obs::planFrame(settings, cx, cy, time, tables)) return;
  gs_texture_t* tableTexture = tableTextureFor(transition, tables.tableWidth);
  if (tableTexture == nullptr) return;
  // Each row of the texture is as wide as the texture; the tables fill the start of each.
  const uint32_t textureWidth = transition.tableTextureWidth;
  uint8_t* texels = nullptr;
  uint32_t lineBytes = 0;
  if (!gs_texture_map(tableTexture, &texels, &lineBytes)) return;
  for (uint32_t row = 0; row < 2; ++row) {
    auto* line = reinterpret_cast<float*>(texels + size_t{row} * lineBytes);
    const float* from = tables.sampleTable.data() + size_t{row} * tables.tableWidth;
    for (uint32_t i = 0; i < textureWidth; ++i) line[i] = i < tables.tableWidth ? from[i] : 0.0f;
  }
  gs_texture_unmap(tableTexture);

  const bool backgroundIsB = tables.plan.background == ds::PlannedSource::SourceB;
  // The stored bytes, not decoded from sRGB, and written as they are: a lookup moves whole
  // pixels, as the other doors do.
  const bool previousSrgb = gs_framebuffer_srgb_enabled();
  gs_enable_framebuffer_srgb(false);
  gs_effect_set_texture(transition.background, backgroundIsB ? b : a);
  gs_effect_set_texture(transition.stretched, backgroundIsB ? a : b);
  gs_effect_set_texture(transition.sampleTable, tableTexture);
  vec2 frameSize;
  vec2_set(&frameSize, static_cast<float>(cx), static_cast<float>(cy));
  gs_effect_set_vec2(transition.frameSize, &frameSize);
  vec4 rect;
  vec4_set(&rect, tables.stretchRect[0], tables.stretchRect[1], tables.stretchRect[2],
           tables.stretchRect[3]);
  gs_effect_set_vec4(transition.stretchRect, &rect);
  while (gs_effect_loop(transition.effect, "DiagonalStretch")) gs_draw_sprite(nullptr, 0, cx, cy);
  gs_enable_framebuffer_srgb(previousSrgb);
}

void renderVideo(void* data, gs_effect_t*) {
  obs_transition_video_render(static_cast<Transition*>(data)->source, drawFrame);
}

// A plain cross-fade, as OBS's own fade and cut-less transitions mix.
float mixOutgoing(void*, float time) { return 1.0f - time; }
float mixIncoming(void*, float time) { return time; }

bool renderAudio(void* data, uint64_t* timestamp, obs_source_audio_mix* audio, uint32_t mixers,
                 size_t channels, size_t sampleRate) {
  return obs_transition_audio_render(static_cast<Transition*>(data)->source, timestamp, audio,
                                     mixers, channels, sampleRate, mixOutgoing, mixIncoming);
}

void transitionDefaults(obs_data_t* settings) {
  obs_data_set_default_string(settings, ds::obs::SettingCorner, ds::obs::DefaultCorner);
  obs_data_set_default_bool(settings, ds::obs::SettingReverse, ds::obs::DefaultReverse);
  obs_data_set_default_string(settings, ds::obs::SettingCurve, ds::obs::DefaultCurve);
}

void addChoices(obs_properties_t* properties, const char* name, const char* labelKey,
                const ds::obs::Choice* first, size_t count) {
  obs_property_t* list = obs_properties_add_list(properties, name, obs_module_text(labelKey),
                                                 OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  for (size_t i = 0; i < count; ++i) {
    obs_property_list_add_string(list, obs_module_text(first[i].labelKey), first[i].value);
  }
}

// The dock's cogwheel: the corner, the direction and the curve.
obs_properties_t* transitionProperties(void*) {
  obs_properties_t* properties = obs_properties_create();
  addChoices(properties, ds::obs::SettingCorner, "Corner", ds::obs::CornerChoices.data(),
             ds::obs::CornerChoices.size());
  obs_properties_add_bool(properties, ds::obs::SettingReverse, obs_module_text("Reverse"));
  addChoices(properties, ds::obs::SettingCurve, "Curve", ds::obs::CurveChoices,
             std::size(ds::obs::CurveChoices));
  return properties;
}

gs_color_space colorSpace(void* data, size_t, const gs_color_space*) {
  return obs_transition_video_get_color_space(static_cast<Transition*>(data)->source);
}

}  // namespace

MODULE_EXPORT const char* obs_module_name(void) { return "Diagonal Stretch"; }

MODULE_EXPORT const char* obs_module_description(void) {
  return "Diagonal Stretch: a scene transition in which one scene shrinks into a rectangle at a "
         "corner of the frame while the other fills the rest";
}

MODULE_EXPORT bool obs_module_load(void) {
  obs_source_info info{};
  info.id = TransitionId;
  info.type = OBS_SOURCE_TYPE_TRANSITION;
  info.get_name = transitionName;
  info.create = createTransition;
  info.destroy = destroyTransition;
  info.update = updateTransition;
  info.video_render = renderVideo;
  info.audio_render = renderAudio;
  info.get_defaults = transitionDefaults;
  info.get_properties = transitionProperties;
  info.video_get_color_space = colorSpace;
  obs_register_source(&info);
  return true;
}
