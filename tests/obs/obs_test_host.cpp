/*
 * Brings libobs up on an X display, loads the module under test from a temporary folder and turns
 * a transition's drawing into plain bytes. A picture is copied to the heap, its address travels as
 * an integer in the source's settings, and the source's callbacks upload it and draw it when the
 * transition asks for it. `pictureEffect` and `tickCount` are shared by the callbacks and the
 * host: the constructor sets them up once video runs, and the destructor takes them down before
 * libobs stops. A test calls `startManual` before `renderAt`, which sets the time, waits for ticks
 * and then reads one frame back.
 */
#include "tests/obs/obs_test_host.h"

#include <X11/Xlib.h>
#include <graphics/vec2.h>
#include <graphics/vec4.h>
#include <obs-nix-platform.h>
#include <obs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

namespace ds::test::obs {
namespace {

namespace fs = std::filesystem;

constexpr const char* PictureSourceId = "ds_test_picture";

// The picture source's drawing: each pixel looked up by its place, with no filter, no blending
// and no sRGB step, so the transition receives the picture's bytes.
constexpr const char* PictureEffect = R"(
uniform float4x4 ViewProj;
uniform texture2d image;
uniform float2 size;
struct VertData {
	float4 pos : POSITION;
	float2 uv : TEXCOORD0;
};
VertData VSPicture(VertData v_in)
{
	VertData vert_out;
	vert_out.pos = mul(float4(v_in.pos.xyz, 1.0), ViewProj);
	vert_out.uv = v_in.uv;
	return vert_out;
}
float4 PSPicture(VertData v_in) : TARGET
{
	int2 pixel = clamp(int2(v_in.uv * size), int2(0, 0), int2(size) - int2(1, 1));
	return image.Load(int3(pixel, 0));
}
technique Draw
{
	pass
	{
		vertex_shader = VSPicture(v_in);
		pixel_shader = PSPicture(v_in);
	}
}
)";

// One effect serves every picture source. It exists from the end of the host's constructor until
// its destructor, so a picture source can be drawn only between the two.
gs_effect_t* pictureEffect = nullptr;

// `picture` is borrowed from the host, which frees it after `obs_shutdown`; `texture` belongs to
// this struct and goes in `destroyPicture`.
struct PictureSource {
  const Picture* picture;
  gs_texture_t* texture;
};

// The settings carry the address of a `Picture` in this process, not its contents, so they make
// sense only while that object lives. `createPictureSource` writes the same key with the reverse
// casts.
void* createPicture(obs_data_t* settings, obs_source_t*) {
  const auto* picture = reinterpret_cast<const Picture*>(
      static_cast<uintptr_t>(obs_data_get_int(settings, "picture")));
  // `gs_texture_create` takes one data pointer per mip level, hence an array of one. The rows are
  // read as tightly packed RGBA: a 3 x 2 picture must hold 3 * 2 * 4 = 24 bytes.
  const uint8_t* rows[] = {picture->bytes.data()};
  // Textures can be made and destroyed only with the graphics context current on this thread; the
  // enter and leave calls also keep OBS's video thread out meanwhile.
  obs_enter_graphics();
  gs_texture_t* texture = gs_texture_create(picture->width, picture->height, GS_RGBA, 1, rows, 0);
  obs_leave_graphics();
  return new PictureSource{picture, texture};
}

void destroyPicture(void* data) {
  auto* source = static_cast<PictureSource*>(data);
  obs_enter_graphics();
  gs_texture_destroy(source->texture);
  obs_leave_graphics();
  delete source;
}

// The source is registered with `OBS_SOURCE_CUSTOM_DRAW`, so it runs its own effect loop and
// ignores the effect passed in. The sRGB and blend states are put back afterwards, because the
// caller goes on drawing with them.
void renderPicture(void* data, gs_effect_t*) {
  auto* source = static_cast<PictureSource*>(data);
  const bool previousSrgb = gs_framebuffer_srgb_enabled();
  gs_enable_framebuffer_srgb(false);
  gs_blend_state_push();
  gs_enable_blending(false);
  gs_effect_set_texture(gs_effect_get_param_by_name(pictureEffect, "image"), source->texture);
  vec2 size;
  // The shader multiplies the 0 to 1 coordinates by this size to get whole pixels: with a width of
  // 4, the centre of the second pixel is 0.375, and 0.375 * 4 = 1.5 truncates to column 1.
  vec2_set(&size, static_cast<float>(source->picture->width),
           static_cast<float>(source->picture->height));
  gs_effect_set_vec2(gs_effect_get_param_by_name(pictureEffect, "size"), &size);
  while (gs_effect_loop(pictureEffect, "Draw")) {
    gs_draw_sprite(nullptr, 0, source->picture->width, source->picture->height);
  }
  gs_blend_state_pop();
  gs_enable_framebuffer_srgb(previousSrgb);
}

uint32_t pictureWidth(void* data) { return static_cast<PictureSource*>(data)->picture->width; }
uint32_t pictureHeight(void* data) { return static_cast<PictureSource*>(data)->picture->height; }
const char* pictureName(void*) { return "Test picture"; }

// Raised on OBS's video thread and read by `waitTicks` on the test's thread, hence atomic.
std::atomic<int> tickCount{0};
void countTick(void*, float) { ++tickCount; }

// A scratch copy of the built module in `layout`'s folders; returns the folder.
std::string copyLayout(Layout layout) {
  // `mkdtemp` writes the folder's real name over the X's, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/ds-obs-host-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no scratch folder");
  const fs::path scratch = pattern;
  const fs::path built = DS_OBS_BUILT_LAYOUT;
  const fs::path binary = built / "bin/64bit" / (std::string(ModuleName) + ".so");
  fs::path binaryFolder;
  fs::path dataFolder;
  if (layout == Layout::PerUser) {
    binaryFolder = scratch / "plugins" / ModuleName / "bin/64bit";
    dataFolder = scratch / "plugins" / ModuleName / "data";
  } else {
    binaryFolder = scratch / "usr/lib/x86_64-linux-gnu/obs-plugins";
    dataFolder = scratch / "usr/share/obs/obs-plugins" / ModuleName;
  }
  // The system layout as the Debian package installs it, when a test gives its unpacked files.
  const char* packaged = std::getenv("DS_OBS_PACKAGE_ROOT");
  // The package's whole `usr` tree replaces the built files here, so it must already have the
  // folders that the constructor announces for the system layout.
  if (layout == Layout::System && packaged != nullptr) {
    fs::copy(fs::path(packaged) / "usr", scratch / "usr", fs::copy_options::recursive);
    return scratch.string();
  }
  // `copy_file` does not create missing parent folders, so both must exist before the copies.
  fs::create_directories(binaryFolder);
  fs::create_directories(dataFolder);
  fs::copy_file(binary, binaryFolder / binary.filename());
  fs::copy(built / "data", dataFolder, fs::copy_options::recursive);
  return scratch.string();
}

// `scratch` is the input to `takeOurs`; `binary` and `data` are its answers and stay empty when
// nothing matches.
struct FoundModule {
  std::string scratch;
  std::string binary;
  std::string data;
};

// Called once for each module libobs finds. The name alone is not enough, since a copy installed
// on the machine may share it; `rfind(..., 0) == 0` tests that the path begins with the scratch
// folder.
void takeOurs(void* param, const obs_module_info2* info) {
  auto* found = static_cast<FoundModule*>(param);
  if (std::strcmp(info->name, ModuleName) == 0 &&
      std::string(info->bin_path).rfind(found->scratch, 0) == 0) {
    found->binary = info->bin_path;
    found->data = info->data_path;
  }
}

// Output and base sizes are equal, so the canvas is not rescaled.
obs_video_info videoInfo(const Canvas& canvas) {
  obs_video_info info{};
  info.graphics_module = "libobs-opengl";
  info.fps_num = 60;
  info.fps_den = 1;
  info.base_width = canvas.width;
  info.base_height = canvas.height;
  info.output_width = canvas.width;
  info.output_height = canvas.height;
  info.output_format = VIDEO_FORMAT_RGBA;
  info.adapter = 0;
  info.gpu_conversion = true;
  info.colorspace = canvas.srgb ? VIDEO_CS_SRGB : VIDEO_CS_709;
  info.range = VIDEO_RANGE_FULL;
  info.scale_type = OBS_SCALE_POINT;
  return info;
}

}  // namespace

// The standard fixes the sequence of `mt19937`, so a seed gives the same picture on every machine.
// Each byte is the top eight bits of one draw: 0x12345678 gives 0x12.
Picture noisePicture(uint32_t width, uint32_t height, uint32_t seed) {
  Picture picture{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
  std::mt19937 random(seed);
  for (uint8_t& byte : picture.bytes) byte = static_cast<uint8_t>(random() >> 24);
  return picture;
}

ObsTestHost& ObsTestHost::instance() {
  static ObsTestHost host;
  return host;
}

// Any `DS_OBS_LAYOUT` value but exactly "system", or none, means the per-user layout. The order
// below matters: the files are in place before the search, and video runs before the module loads
// and the effect is compiled.
ObsTestHost::ObsTestHost() {
  const char* layout = std::getenv("DS_OBS_LAYOUT");
  layout_ =
      layout != nullptr && std::strcmp(layout, "system") == 0 ? Layout::System : Layout::PerUser;
  scratch_ = copyLayout(layout_);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("no X display (start Xvfb, set DISPLAY)");
  display_ = display;
  // The platform and display must be known before video starts, because libobs opens its graphics
  // on them.
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  obs_set_nix_platform_display(display);
  if (!obs_startup("en-US", nullptr, nullptr)) throw std::runtime_error("obs_startup failed");
  if (!resetCanvas(Canvas{})) throw std::runtime_error("obs_reset_video failed");
  obs_audio_info audio{48000, SPEAKERS_STEREO};
  obs_reset_audio(&audio);
  // The module paths OBS Studio's window adds: ~/.config/obs-studio/plugins for the per-user
  // layout; for the system one, what it adds from OBS_PLUGINS_PATH and OBS_PLUGINS_DATA_PATH
  // (the data folder with /%module% after it), here the scratch copy's system folders.
  if (layout_ == Layout::PerUser) {
    obs_add_module_path((scratch_ + "/plugins/%module%/bin/64bit").c_str(),
                        (scratch_ + "/plugins/%module%/data").c_str());
  } else {
    obs_add_module_path((scratch_ + "/usr/lib/x86_64-linux-gnu/obs-plugins").c_str(),
                        (scratch_ + "/usr/share/obs/obs-plugins/%module%").c_str());
  }
  FoundModule found{scratch_, {}, {}};
  obs_find_modules2(takeOurs, &found);
  if (found.binary.empty()) throw std::runtime_error("OBS did not find the module in " + scratch_);
  // Opening loads the library and finds its entry points; initialising runs the module's own load
  // function, where a module registers its sources and transitions.
  if (obs_open_module(&module_, found.binary.c_str(), found.data.c_str()) != MODULE_SUCCESS ||
      !obs_init_module(module_)) {
    throw std::runtime_error("OBS could not load " + found.binary);
  }

  obs_source_info info{};
  info.id = PictureSourceId;
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
  info.get_name = pictureName;
  info.create = createPicture;
  info.destroy = destroyPicture;
  info.video_render = renderPicture;
  info.get_width = pictureWidth;
  info.get_height = pictureHeight;
  obs_register_source(&info);
  obs_enter_graphics();
  char* errors = nullptr;
  pictureEffect = gs_effect_create(PictureEffect, "ds_test_picture.effect", &errors);
  obs_leave_graphics();
  if (pictureEffect == nullptr) {
    throw std::runtime_error(std::string("picture effect: ") + (errors ? errors : "?"));
  }
  obs_add_tick_callback(countTick, nullptr);
}

// Taken down in reverse dependency order: the callback and effect while libobs still runs, the
// pictures once no source can point at them, the display after the graphics that used it, and the
// files last.
ObsTestHost::~ObsTestHost() {
  obs_remove_tick_callback(countTick, nullptr);
  obs_enter_graphics();
  gs_effect_destroy(pictureEffect);
  obs_leave_graphics();
  obs_shutdown();
  for (Picture* picture : pictures_) delete picture;
  XCloseDisplay(static_cast<Display*>(display_));
  // The `error_code` overload reports a failed removal here instead of throwing from a destructor.
  std::error_code ignored;
  fs::remove_all(scratch_, ignored);
}

bool ObsTestHost::resetCanvas(const Canvas& canvas) {
  obs_video_info info = videoInfo(canvas);
  return obs_reset_video(&info) == OBS_VIDEO_SUCCESS;
}

bool ObsTestHost::openOtherModule(const std::string& binary, const std::string& data) {
  obs_module_t* other = nullptr;
  return fs::exists(binary) &&
         obs_open_module(&other, binary.c_str(), data.c_str()) == MODULE_SUCCESS &&
         obs_init_module(other);
}

obs_source* ObsTestHost::createPictureSource(const Picture& picture) {
  // The vector holds pointers, so a picture's address stays valid when the vector grows; the
  // sources depend on that address.
  auto* kept = new Picture(picture);
  pictures_.push_back(kept);
  obs_data_t* settings = obs_data_create();
  obs_data_set_int(settings, "picture", static_cast<long long>(reinterpret_cast<uintptr_t>(kept)));
  obs_source_t* source = obs_source_create_private(PictureSourceId, "picture", settings);
  obs_data_release(settings);
  return source;
}

obs_source* ObsTestHost::createTransition(const char* id, const char* settingsJson) {
  obs_data_t* settings = obs_data_create_from_json(settingsJson);
  obs_source_t* transition = obs_source_create_private(id, "transition", settings);
  obs_data_release(settings);
  return transition;
}

void ObsTestHost::waitTicks(int ticks) {
  // With the count at 41 and `ticks` 2, the wait ends at 43. After ten seconds it returns anyway,
  // so a stalled video thread does not hang the test.
  const int target = tickCount.load() + ticks;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (tickCount.load() < target && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ObsTestHost::startManual(obs_source* transition, obs_source* a, obs_source* b) {
  // `a` is put in place first, so that the start has something to leave; the duration of 0 plays
  // no part, as the time is set by hand.
  obs_transition_set(transition, a);
  obs_transition_start(transition, OBS_TRANSITION_MODE_MANUAL, 0, b);
  // No torque: the time is where it is set, not eased towards it.
  obs_transition_set_manual_torque(transition, 0.0f, 0.0f);
}

std::vector<uint8_t> ObsTestHost::renderAt(obs_source* transition, float time, uint32_t width,
                                           uint32_t height) {
  obs_transition_set_manual_time(transition, time);
  // A tick is counted when its callback runs, not when its work is done. Between the first and
  // second counts a full cycle passes, so the new time has been taken up.
  waitTicks(2);
  return renderOnce(transition, width, height);
}

std::vector<uint8_t> ObsTestHost::renderRepeatedly(obs_source* transition, uint32_t width,
                                                   uint32_t height, int frames) {
  std::vector<uint8_t> bytes;
  // Each pass replaces the last result; with `frames` at 0 the answer is an empty vector.
  for (int i = 0; i < frames; ++i) bytes = renderOnce(transition, width, height);
  return bytes;
}

std::vector<uint8_t> ObsTestHost::renderOnce(obs_source* transition, uint32_t width,
                                             uint32_t height) {
  // If the target cannot begin or the surface cannot be mapped, the 0xA5 filling is what comes
  // back, which differs from a frame cleared to zero.
  std::vector<uint8_t> bytes(size_t{width} * height * 4, 0xA5);
  obs_enter_graphics();
  gs_texrender_t* target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
  gs_stagesurf_t* stage = gs_stagesurface_create(width, height, GS_RGBA);
  if (gs_texrender_begin(target, width, height)) {
    vec4 clear;
    vec4_zero(&clear);
    gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
    // One unit is one pixel, with y = 0 at the top, so sources draw at their own size.
    gs_ortho(0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), -100.0f, 100.0f);
    gs_reset_blend_state();
    obs_source_video_render(transition);
    gs_texrender_end(target);
    // The GPU texture cannot be read directly; it is copied to a staging surface, which the CPU
    // can map.
    gs_stage_texture(stage, gs_texrender_get_texture(target));
    uint8_t* data = nullptr;
    uint32_t lineBytes = 0;
    if (gs_stagesurface_map(stage, &data, &lineBytes)) {
      // The mapped rows may be padded, so they are copied one by one: at width 5 with 32 bytes a
      // line, row 2 is read at byte 64 and written at 2 * 5 * 4 = 40.
      for (uint32_t row = 0; row < height; ++row) {
        std::memcpy(&bytes[size_t{row} * width * 4], data + size_t{row} * lineBytes,
                    size_t{width} * 4);
      }
      gs_stagesurface_unmap(stage);
    }
  }
  gs_stagesurface_destroy(stage);
  gs_texrender_destroy(target);
  obs_leave_graphics();
  return bytes;
}

}  // namespace ds::test::obs
