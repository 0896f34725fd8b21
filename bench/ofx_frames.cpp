#include "bench/ofx_frames.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/frame_cases.h"
#include "bench/ofx_cases.h"

namespace ds::bench {
namespace {

// Times the door rendering these settings, once its render has been checked. Bytes processed
// count the whole frame also for a window, as the renderer's window cases do.
void registerRender(const std::string& name, int32_t w, int32_t h, uint32_t pixelBytes,
                    const OfxDoorSetting& setting) {
  auto checked = std::make_shared<std::string>();  // empty until checked, then "ok" or the error
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
    Frames& f = Frames::of(w, h, pixelBytes);
    std::string error;
    const std::unique_ptr<OfxDoorRender> door = OfxDoorRender::open(f, setting, error);
    if (!door) {
      s.SkipWithError(error.c_str());
      return;
    }
    if (checked->empty()) {
      error = checkOfxFrame(*door, f, setting);
      *checked = error.empty() ? "ok" : error;
    }
    if (*checked != "ok") {
      s.SkipWithError(checked->c_str());
      return;
    }
    for (auto _ : s) {
      benchmark::DoNotOptimize(door->draw());
      benchmark::ClobberMemory();
    }
    setBytes(s, f.bytes());
  });
}

}  // namespace

void registerOfxFrames(int32_t w, int32_t h) {
  for (const OfxFrameCase& c : ofxFrameCases(w, h)) {
    if (c.door) {
      registerRender(c.name, w, h, c.bytesPerPixel, *c.door);
    } else {
      registerFrameCase(c.name, w, h, c.bytesPerPixel, c.draw);
    }
  }
}

}  // namespace ds::bench
