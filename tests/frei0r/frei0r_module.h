// The built diagonal_stretch.so (or .dll), loaded and called the way a frei0r host does it.
#pragma once

#include <cstdint>
#include <string>

#include "frei0r/frei0r_api.h"
#include "tests/support/frei0r_model.h"
#include "tests/support/test_frames.h"

namespace ds::test {

struct Frei0rModule {
  std::string path;  // the file it was loaded from
  decltype(&f0r_init) init = nullptr;
  decltype(&f0r_deinit) deinit = nullptr;
  decltype(&f0r_get_plugin_info) getPluginInfo = nullptr;
  decltype(&f0r_get_param_info) getParamInfo = nullptr;
  decltype(&f0r_construct) construct = nullptr;
  decltype(&f0r_destruct) destruct = nullptr;
  decltype(&f0r_set_param_value) setParamValue = nullptr;
  decltype(&f0r_get_param_value) getParamValue = nullptr;
  decltype(&f0r_update) update = nullptr;
  decltype(&f0r_update2) update2 = nullptr;
};

// A frei0r module's file, loaded once per process and kept, as MLT keeps its plug-ins; f0r_init
// has been called. Throws std::runtime_error when the file or one of the entry points is missing
// or f0r_init fails.
const Frei0rModule& frei0rModuleAt(const std::string& path);

// The built diagonal_stretch.so, or on Windows the diagonal_stretch.dll beside the program.
const Frei0rModule& frei0rModule();

// The module's file, as built.
const char* frei0rModulePath();

// A test frame's bytes as the 32-bit pixels a frei0r host passes (guarded buffers are at least
// 4-byte aligned when they hold whole pixels).
inline uint32_t* pixelsOf(uint8_t* bytes) {
  return static_cast<uint32_t*>(static_cast<void*>(bytes));
}
inline const uint32_t* pixelsOf(const uint8_t* bytes) {
  return static_cast<const uint32_t*>(static_cast<const void*>(bytes));
}

// One instance of the module, with typed access to its three parameters.
class Frei0rInstance {
 public:
  // An instance of `module` (by default the built one); fails the test when it cannot be made.
  Frei0rInstance(unsigned width, unsigned height, const Frei0rModule& module = frei0rModule());
  ~Frei0rInstance();
  Frei0rInstance(const Frei0rInstance&) = delete;
  Frei0rInstance& operator=(const Frei0rInstance&) = delete;

  f0r_instance_t handle() const { return handle_; }
  void setProgress(double value) const;
  void setCorner(const char* value) const;
  void setReverse(double value) const;
  double progress() const;
  std::string corner() const;
  double reverse() const;

  // update2 on the frames' buffers (which must hold this instance's size).
  void update2(const TestFrames& frames) const;
  void update2(const uint8_t* sourceA, const uint8_t* sourceB, uint8_t* output) const;

 private:
  const Frei0rModule& module_;
  f0r_instance_t handle_;
};

// Frames as a frei0r host hands them over: 4-byte pixels, rows without padding.
inline constexpr FrameLayout Rgba{4, 0};

// The reference's call for a whole RGBA frame of `frames` with these settings.
TransitionCall frei0rReferenceCall(const TestFrames& frames, double progress,
                                   const std::string& corner, bool reverse);

}  // namespace ds::test
