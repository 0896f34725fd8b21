/*
 * Registers one Google Benchmark per frei0r case: those with module settings draw through the
 * loaded module, the rest run the drawing function the case carries. A module case is timed only
 * after its frame passes a check, and a module that cannot load skips the case with its error.
 */
#include "bench/frei0r_frames.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/frame_cases.h"
#include "bench/frei0r_cases.h"
#include "render/frame_view.h"

namespace ds::bench {
namespace {

// Times the module drawing one frame of these settings, once its frame has been checked.
void registerUpdate(const std::string& name, int32_t w, int32_t h, Frei0rSetting setting) {
  // Shared because the library may call the lambda several times while settling the iteration
  // count; this way the check runs once and a failure is remembered.
  auto checked = std::make_shared<std::string>();  // empty until checked, then "ok" or the error
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
    const Frei0rModule& module = Frei0rModule::get();
    if (!module.error.empty()) {
      s.SkipWithError(module.error.c_str());
      return;
    }
    Frames& f = Frames::of(w, h, Packed32BytesPerPixel);
    const Frei0rTransition transition(module, f, setting);
    if (checked->empty()) {
      const std::string error = checkFrei0rFrame(transition, f, setting);
      *checked = error.empty() ? "ok" : error;
    }
    if (*checked != "ok") {
      s.SkipWithError(checked->c_str());
      return;
    }
    for (auto _ : s) {
      transition.draw(f);
      benchmark::ClobberMemory();
    }
    setBytes(s, f.bytes());
  });
}

}  // namespace

void registerFrei0rFrames(int32_t w, int32_t h) {
  for (const Frei0rFrameCase& c : frei0rFrameCases(w, h)) {
    if (c.module) {
      registerUpdate(c.name, w, h, *c.module);
    } else {
      registerFrameCase(c.name, w, h, Packed32BytesPerPixel, c.draw);
    }
  }
}

}  // namespace ds::bench
