/*
 * Loads the frei0r module, runs its transition through the plugin's C entry points, and lists the
 * cases to time. A Frei0rTransition needs a module whose error is empty, and keeps a reference to
 * it for later calls. A case holds either a setting, which the caller turns into a transition and
 * passes to checkFrei0rFrame before timing, or a drawing of its own.
 */
#include "bench/frei0r_cases.h"

#if defined(_WIN32)
#include "tests/support/module_file.h"
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/frame_floors.h"
#include "frei0r/mixer_settings.h"
#include "interface/effect_bits.h"
#include "tests/support/frei0r_model.h"
#include "tests/support/scale_shapes.h"

namespace ds::bench {
namespace {

#if defined(_WIN32)
// As dlfcn-win32 in MLT loads a full path: the DLL's own folder is searched for its imports.
void* openModule(const std::string& path, std::string& error) {
  HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    error = path + ": LoadLibraryEx failed with error " + std::to_string(GetLastError());
  }
  return library;
}

template <typename Function>
void bind(void* library, Function& entry, const char* name) {
  entry = test::exportAt<Function>(static_cast<HMODULE>(library), name);
}

std::string builtModulePath() { return test::modulePath(); }
#else
void* openModule(const std::string& path, std::string& error) {
  // RTLD_NOW resolves the module's symbols here, so that an unresolved one fails the load and not
  // a later timed call. RTLD_LOCAL keeps its f0r_ names out of other libraries' lookups.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) error = dlerror();
  return library;
}

// The type of the pointer being filled decides the cast, and nothing checks it against the symbol.
// A missing name leaves null, which load tests for.
template <typename Function>
void bind(void* library, Function& entry, const char* name) {
  entry = reinterpret_cast<Function>(dlsym(library, name));
}

std::string builtModulePath() { return DS_FREI0R_MODULE_PATH; }
#endif

// Callers must test error, not the pointers: when f0r_init fails, all four are set all the same.
Frei0rModule load(const std::string& path) {
  Frei0rModule module;
  void* library = openModule(path, module.error);
  if (library == nullptr) return module;
  // decltype takes only the declared type, so the program need not link an f0r_init of its own.
  decltype(&f0r_init) init = nullptr;
  bind(library, init, "f0r_init");
  bind(library, module.construct, "f0r_construct");
  bind(library, module.destruct, "f0r_destruct");
  bind(library, module.setParam, "f0r_set_param_value");
  bind(library, module.update2, "f0r_update2");
  if (!init || !module.construct || !module.destruct || !module.setParam || !module.update2) {
    module.error = path + ": a frei0r export is missing";
  } else if (init() != 1) {
    module.error = path + ": f0r_init failed";
  }
  return module;  // left loaded: its routines are called until the program ends
}

}  // namespace

const Frei0rModule& Frei0rModule::get() {
  // Loaded on the first call only; a failure is kept too and not tried again.
  static const Frei0rModule module = load(builtModulePath());
  return module;
}

Frei0rTransition::Frei0rTransition(const Frei0rModule& module, const Frames& f,
                                   const Frei0rSetting& setting)
    : module_(module),
      instance_(module.construct(static_cast<unsigned>(f.width), static_cast<unsigned>(f.height))) {
  // frei0r takes each value by address: a double for a number or a boolean, a char* for a string,
  // so the corner goes in as a char**.
  double progress = setting.progress;
  double reverse = setting.reverse ? 1.0 : 0.0;
  char* corner = const_cast<char*>(test::frei0rCornerName(setting.cornerBit));
  module.setParam(instance_, &progress, frei0r::ParamProgress);
  module.setParam(instance_, &corner, frei0r::ParamCorner);
  module.setParam(instance_, &reverse, frei0r::ParamReverse);
}

Frei0rTransition::~Frei0rTransition() { module_.destruct(instance_); }

// The module gets bare pointers, so the frames must be 4-byte ones of the size given to the
// constructor.
void Frei0rTransition::draw(Frames& f) const {
  module_.update2(instance_, 0.0, reinterpret_cast<const uint32_t*>(f.sourceA.get()),
                  reinterpret_cast<const uint32_t*>(f.sourceB.get()), nullptr,
                  reinterpret_cast<uint32_t*>(f.output.get()));
}

std::string checkFrei0rFrame(const Frei0rTransition& transition, Frames& f,
                             const Frei0rSetting& setting) {
  transition.draw(f);
  // Copied out because the reference is drawn into the same output buffer, which still holds the
  // reference on return.
  const std::vector<uint8_t> drawn(f.output.get(), f.output.get() + f.bytes());
  // Progress 0 expects source A byte for byte and bypasses drawFramePerPixel, which divides by the
  // rectangle's size.
  if (setting.progress == 0.0) {
    std::memcpy(f.output.get(), f.sourceA.get(), f.bytes());
  } else {
    drawFramePerPixel(f, static_cast<float>(setting.progress), setting.cornerBit,
                      setting.reverse ? OptReverse : 0);
  }
  return std::memcmp(drawn.data(), f.output.get(), f.bytes()) == 0
             ? ""
             : "the module drew another frame than the per-pixel drawing";
}

std::vector<Frei0rFrameCase> frei0rFrameCases(int32_t w, int32_t h) {
  const std::string size = sizeName(w, h);
  std::vector<Frei0rFrameCase> cases;
  cases.push_back({"memcpy32/" + size, std::nullopt,
                   [](Frames& f) { std::memcpy(f.output.get(), f.sourceA.get(), f.bytes()); }});
  // The same copy from each source in turn: three frames in play, as in every transition frame,
  // where the plain copy keeps two. It shows what that costs where the caches hold two frames
  // but not three.
  auto turn = std::make_shared<bool>(false);
  // The flag is shared by all copies of this drawing and carries over between runs: after an odd
  // number of draws the next one starts with source B.
  cases.push_back({"memcpy32-alternating/" + size, std::nullopt, [turn](Frames& f) {
                     std::memcpy(f.output.get(), (*turn ? f.sourceB : f.sourceA).get(), f.bytes());
                     *turn = !*turn;
                   }});
  cases.push_back({"frei0r-endpoint/" + size, Frei0rSetting{0.0, false, CornerX0Y0}, nullptr});
  for (FloorCase& floor : trafficFloorCases(w, h, Packed32BytesPerPixel)) {
    cases.push_back({std::move(floor.name), std::nullopt, std::move(floor.draw)});
  }
  test::forEachFrameCase([&](const test::FrameCase& c) {
    const std::string name = size + "/" + c.name();
    const float progress = c.progress.value;
    const uint32_t bit = c.corner.bit;
    const uint32_t options = c.options();
    // The float widens to double without loss, so the cast back in checkFrei0rFrame gives the
    // per-pixel drawing the same progress.
    cases.push_back({"frei0r/" + name, Frei0rSetting{progress, c.reverse, bit}, nullptr});
    cases.push_back({"frei0r-bytes-only/" + name, std::nullopt,
                     frameBytesDrawing(w, Packed32BytesPerPixel, progress, bit, options)});
    cases.push_back({"frei0r-per-pixel/" + name, std::nullopt,
                     [=](Frames& f) { drawFramePerPixel(f, progress, bit, options); }});
  });
  return cases;
}

}  // namespace ds::bench
