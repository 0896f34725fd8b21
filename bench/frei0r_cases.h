// The frei0r module's whole 4-byte frames as the benchmarks time them: the built module loaded
// as a host loads it, and the list of cases with the copies and floors they are read against.
// Free of Google Benchmark: bench/frei0r_frames.cpp registers the cases with it, and the 64-bit
// Windows build, which has no Google Benchmark, times them with bench/frei0r_frame_timer.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/frames.h"
#include "frei0r/frei0r_api.h"

namespace ds::bench {

// The module's exports the benchmarks call, looked up once for the whole run: the built
// diagonal_stretch.so opened with dlopen, or on Windows the diagonal_stretch.dll beside the
// program opened with LoadLibraryEx, as MLT opens it there.
struct Frei0rModule {
  decltype(&f0r_construct) construct = nullptr;
  decltype(&f0r_destruct) destruct = nullptr;
  decltype(&f0r_set_param_value) setParam = nullptr;
  decltype(&f0r_update2) update2 = nullptr;
  std::string error;  // why the module cannot be called; empty when it can

  static const Frei0rModule& get();
};

struct Frei0rSetting {
  double progress;
  bool reverse;
  uint32_t cornerBit;  // by memory order: the top row of these top-down frames is Y0
};

// One instance of the module's transition for frames of one size, with its settings set.
class Frei0rTransition {
 public:
  Frei0rTransition(const Frei0rModule& module, const Frames& frames, const Frei0rSetting& setting);
  ~Frei0rTransition();
  Frei0rTransition(const Frei0rTransition&) = delete;
  Frei0rTransition& operator=(const Frei0rTransition&) = delete;

  void draw(Frames& frames) const;

 private:
  const Frei0rModule& module_;
  f0r_instance_t instance_;
};

// Draws one frame through `transition` and compares it with the per-pixel drawing of the same
// setting (source A at progress 0), so that a setting the module did not take is never timed:
// empty when they agree, otherwise why the case cannot be timed.
std::string checkFrei0rFrame(const Frei0rTransition& transition, Frames& frames,
                             const Frei0rSetting& setting);

// One case of 4-byte w x h frames: a frame through the module's f0r_update2 with `module`'s
// settings, or else one drawn by `draw`.
struct Frei0rFrameCase {
  std::string name;
  std::optional<Frei0rSetting> module;
  DrawFrame draw;
};

// In the order the benchmarks list them: a memcpy of one frame (memcpy32/), the same copy from
// alternating sources (memcpy32-alternating/), the end-point copy through the module
// (frei0r-endpoint/), then for each whole-frame case of tests/support/scale_shapes.h (every
// progress, both directions, every corner) the module's frame (frei0r/) beside its bytes-only
// twin (frei0r-bytes-only/) and the per-pixel drawing (frei0r-per-pixel/).
std::vector<Frei0rFrameCase> frei0rFrameCases(int32_t w, int32_t h);

}  // namespace ds::bench
