// The OpenFX door's whole frames and windows as the benchmarks time them: DiagonalStretch.ofx
// loaded from the built bundle by the tests' host (tests/ofx/ofx_test_host.h), and the list of
// cases with the copies and twins they are read against. Free of Google Benchmark:
// bench/ofx_frames.cpp registers the cases with it, and bench/frei0r_frame_timer.cpp times them
// in the 64-bit Windows build.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/frames.h"
#include "ofx/ofx_api.h"
#include "tests/ofx/ofx_test_host.h"

namespace ds::bench {

// Why the bundle cannot be rendered through (found, loaded, described once for the whole run);
// empty when it can.
const std::string& ofxHostError();

struct OfxDoorSetting {
  const char* depth;  // ofx::BitDepthByte, ...; the components are RGBA
  float progress;
  bool reverse;
  uint32_t cornerBit;  // by memory order: the first row of the frames, OFX's bottom row, is Y0
  ofx::RectI window;   // the render window, in the frames' pixels
  unsigned int threads = 1;  // the CPUs the host's multithread suite offers the render
};

// One instance of the door in the Transition context, its clips handing over the frames (bottom
// row first, rows packed), its parameters set as `setting` says.
class OfxDoorRender {
 public:
  // Throws std::runtime_error when the plug-in refuses the instance; the host must be loaded.
  OfxDoorRender(const Frames& frames, const OfxDoorSetting& setting);
  // Null, with `error` saying why, when the host cannot be loaded or the instance is refused.
  static std::unique_ptr<OfxDoorRender> open(const Frames& frames, const OfxDoorSetting& setting,
                                             std::string& error);

  ofx::Status draw() const;

 private:
  test::OfxInstance instance_;
  test::OfxRenderArgs args_;
  unsigned int threads_ = 1;
};

// Draws once through `door` into an output of one byte value and compares it with the core's
// whole frame of the same setting inside the window and with that value outside it, so that a
// render the door refused, drew otherwise or spilt out of its window is never timed: empty when
// they agree, otherwise why the case cannot be timed.
std::string checkOfxFrame(const OfxDoorRender& door, Frames& frames, const OfxDoorSetting& setting);

// One case of w x h frames of bytesPerPixel: a render through the door, or else a frame drawn by
// `draw`.
struct OfxFrameCase {
  std::string name;
  uint32_t bytesPerPixel;
  std::optional<OfxDoorSetting> door;
  DrawFrame draw;
};

// In the order the benchmarks list them, for byte RGBA (ofx32) then float RGBA (ofx128): a
// memcpy of one frame (ofx32-memcpy/), then for each whole-frame case of
// tests/support/scale_shapes.h (every progress, both directions, every corner) the door's whole
// frame (ofx32/) beside its bytes-only twin (ofx32-bytes-only/) and the door's render of a
// quarter of the frame as one window, at the top left on screen (ofx32-window-top-left/) and in
// the middle (ofx32-window-middle/). At 3840x2160, also the door's whole frames with the host
// offering 8 threads (ofx32-threads8/), and a plain cross-fade of the same frames, split the same
// way over the host's threads, on 1 and 8 (ofx32-crossfade-threads1/, -threads8/): the peer any
// transition is weighed against.
std::vector<OfxFrameCase> ofxFrameCases(int32_t w, int32_t h);

}  // namespace ds::bench
