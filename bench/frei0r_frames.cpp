#include "bench/frei0r_frames.h"

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/frame_floors.h"
#include "bench/frames.h"
#include "frei0r/frei0r_api.h"
#include "frei0r/mixer_settings.h"
#include "interface/effect_bits.h"
#include "tests/support/frei0r_model.h"
#include "tests/support/scale_shapes.h"

namespace ds::bench {
namespace {

// The module's exports the benchmark calls, looked up once for the whole run.
struct Frei0rModule {
  decltype(&f0r_construct) construct = nullptr;
  decltype(&f0r_destruct) destruct = nullptr;
  decltype(&f0r_set_param_value) setParam = nullptr;
  decltype(&f0r_update2) update2 = nullptr;
  std::string error;

  static const Frei0rModule& get() {
    static const Frei0rModule module = load(DS_FREI0R_MODULE_PATH);
    return module;
  }

 private:
  static Frei0rModule load(const char* path) {
    Frei0rModule module;
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      module.error = dlerror();
      return module;
    }
    auto init = reinterpret_cast<decltype(&f0r_init)>(dlsym(handle, "f0r_init"));
    module.construct = reinterpret_cast<decltype(&f0r_construct)>(dlsym(handle, "f0r_construct"));
    module.destruct = reinterpret_cast<decltype(&f0r_destruct)>(dlsym(handle, "f0r_destruct"));
    module.setParam =
        reinterpret_cast<decltype(&f0r_set_param_value)>(dlsym(handle, "f0r_set_param_value"));
    module.update2 = reinterpret_cast<decltype(&f0r_update2)>(dlsym(handle, "f0r_update2"));
    if (!init || !module.construct || !module.destruct || !module.setParam || !module.update2) {
      module.error = std::string(path) + ": a frei0r export is missing";
    } else if (init() != 1) {
      module.error = std::string(path) + ": f0r_init failed";
    }
    return module;  // left loaded: its routines are called until the program ends
  }
};

struct Setting {
  double progress;
  bool reverse;
  const char* corner;
};

// One instance of the module's transition for frames of one size, with its settings set.
class Transition {
 public:
  Transition(const Frei0rModule& module, const Frames& f, const Setting& setting)
      : module_(module),
        instance_(
            module.construct(static_cast<unsigned>(f.width), static_cast<unsigned>(f.height))) {
    double progress = setting.progress;
    double reverse = setting.reverse ? 1.0 : 0.0;
    char* corner = const_cast<char*>(setting.corner);
    module.setParam(instance_, &progress, frei0r::ParamProgress);
    module.setParam(instance_, &corner, frei0r::ParamCorner);
    module.setParam(instance_, &reverse, frei0r::ParamReverse);
  }
  ~Transition() { module_.destruct(instance_); }
  Transition(const Transition&) = delete;
  Transition& operator=(const Transition&) = delete;

  void draw(Frames& f) const {
    module_.update2(instance_, 0.0, reinterpret_cast<const uint32_t*>(f.sourceA.get()),
                    reinterpret_cast<const uint32_t*>(f.sourceB.get()), nullptr,
                    reinterpret_cast<uint32_t*>(f.output.get()));
  }

 private:
  const Frei0rModule& module_;
  f0r_instance_t instance_;
};

// Times the module drawing one frame of these settings. Before the first timing, its frame is
// compared with the per-pixel drawing, so that a setting the module did not take is never timed.
void registerUpdate(const std::string& name, int32_t w, int32_t h, Setting setting,
                    uint32_t cornerBit) {
  auto checked = std::make_shared<std::string>();  // empty until checked, then "ok" or the error
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
    const Frei0rModule& module = Frei0rModule::get();
    if (!module.error.empty()) {
      s.SkipWithError(module.error.c_str());
      return;
    }
    Frames& f = Frames::of(w, h, Packed32BytesPerPixel);
    const Transition transition(module, f, setting);
    if (checked->empty()) {
      transition.draw(f);
      const std::vector<uint8_t> drawn(f.output.get(), f.output.get() + f.bytes());
      if (setting.progress == 0.0) {
        std::memcpy(f.output.get(), f.sourceA.get(), f.bytes());
      } else {
        drawFramePerPixel(f, static_cast<float>(setting.progress), cornerBit,
                          setting.reverse ? OptReverse : 0);
      }
      *checked = std::memcmp(drawn.data(), f.output.get(), f.bytes()) == 0
                     ? "ok"
                     : "the module drew another frame than the per-pixel drawing";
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
  const std::string size = sizeName(w, h);
  registerFrameCase("memcpy32/" + size, w, h, Packed32BytesPerPixel,
                    [](Frames& f) { std::memcpy(f.output.get(), f.sourceA.get(), f.bytes()); });
  // The same copy from each source in turn: three frames in play, as in every transition frame,
  // where the plain copy keeps two. It shows what that costs where the caches hold two frames
  // but not three.
  auto turn = std::make_shared<bool>(false);
  registerFrameCase("memcpy32-alternating/" + size, w, h, Packed32BytesPerPixel, [turn](Frames& f) {
    std::memcpy(f.output.get(), (*turn ? f.sourceB : f.sourceA).get(), f.bytes());
    *turn = !*turn;
  });
  registerUpdate("frei0r-endpoint/" + size, w, h, {0.0, false, "top-left"}, CornerX0Y0);
  test::forEachFrameCase([&](const test::FrameCase& c) {
    const std::string name = size + "/" + c.name();
    const float progress = c.progress.value;
    const uint32_t bit = c.corner.bit;
    const uint32_t options = c.options();
    registerUpdate("frei0r/" + name, w, h, {progress, c.reverse, test::frei0rCornerName(bit)}, bit);
    registerFrameBytes("frei0r-bytes-only/" + name, w, h, Packed32BytesPerPixel, progress, bit,
                       options);
    registerFrameCase("frei0r-per-pixel/" + name, w, h, Packed32BytesPerPixel,
                      [=](Frames& f) { drawFramePerPixel(f, progress, bit, options); });
  });
}

}  // namespace ds::bench
