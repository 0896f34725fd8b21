// Our own headless host on libobs: OBS started under X11 (an Xvfb of the caller's), the module
// found and loaded from a scratch copy of one of its layouts as OBS Studio finds it, pictures of
// exact bytes as sources, and a transition rendered at a manual time into a texture of our own
// and read back. No OBS window, no image source (it premultiplies and filters).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/transition.h"

struct obs_source;
struct obs_module;

namespace ds::test::obs {

inline constexpr const char* ModuleName = "diagonal-stretch-obs";
inline constexpr const char* TransitionId = "diagonal_stretch_transition";

// Where the module is found: OBS Studio's per-user plug-ins folder (the frontend's module path)
// or the system's folders, announced through OBS_PLUGINS_PATH and OBS_PLUGINS_DATA_PATH.
enum class Layout { PerUser, System };

// Rows of RGBA bytes, top row first, no padding.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bytes;
};

// Bytes from a seed, every channel alpha included, so that any moved or altered byte shows.
Picture noisePicture(uint32_t width, uint32_t height, uint32_t seed);

struct Canvas {
  uint32_t width = 1920;
  uint32_t height = 1080;
  bool srgb = false;  // the canvas's colour space: sRGB, or Rec. 709
};

// One libobs per process: started on first use, shut down at exit.
class ObsTestHost {
 public:
  static ObsTestHost& instance();

  // The module as loaded; its paths lie in the scratch copy of the layout.
  obs_module* module() const { return module_; }
  Layout layout() const { return layout_; }
  const std::string& scratchFolder() const { return scratch_; }

  // Resets OBS's video to this canvas (there are no outputs to stop).
  bool resetCanvas(const Canvas& canvas);

  // A source showing `picture`'s bytes as they are; the host keeps the picture.
  obs_source* createPictureSource(const Picture& picture);

  // A transition of `id` with settings given as OBS's JSON ("{\"corner\": ...}").
  obs_source* createTransition(const char* id, const char* settingsJson);

  // Starts a manual transition from `a` to `b` (either may be null: the other side of a scene
  // item's show or hide transition), without drawing.
  void startManual(obs_source* transition, obs_source* a, obs_source* b);
  // Moves the manual transition to `time`, waits for OBS's video thread to take it, and renders
  // the transition into a texture of width x height of our own, read back top row first.
  std::vector<uint8_t> renderAt(obs_source* transition, float time, uint32_t width,
                                uint32_t height);
  // The same, `frames` times, for the benchmark; the bytes of the last.
  std::vector<uint8_t> renderRepeatedly(obs_source* transition, uint32_t width, uint32_t height,
                                        int frames);
  // Waits until OBS's video thread has ticked `ticks` more times.
  void waitTicks(int ticks);

  // Opens a further module by its file and data folder (OBS's own transitions, for the
  // benchmark); false when missing.
  bool openOtherModule(const std::string& binary, const std::string& data);

  ~ObsTestHost();

 private:
  ObsTestHost();
  std::vector<uint8_t> renderOnce(obs_source* transition, uint32_t width, uint32_t height);

  Layout layout_ = Layout::PerUser;
  std::string scratch_;
  obs_module* module_ = nullptr;
  void* display_ = nullptr;
  std::vector<Picture*> pictures_;
};

}  // namespace ds::test::obs
