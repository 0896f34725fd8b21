/*
 * Opens a frei0r plug-in file at run time and lets tests drive it through its C entry points. A
 * path goes to frei0rModuleAt, which on first use opens the library, resolves the entry points and
 * runs f0r_init, then keeps the result in a process-wide map. An instance is built on such a
 * module, passes its handle along with its calls and gives it back on destruction. Failures to
 * load or construct surface as std::runtime_error naming the path.
 */
#include "tests/frei0r/frei0r_module.h"

#if defined(_WIN32)
#include "tests/support/module_file.h"
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "interface/effect_bits.h"

namespace ds::test {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw std::runtime_error("frei0r module " + path + ": " + what);
}

#if defined(_WIN32)
using Library = HMODULE;

// MLT on Windows opens plug-ins through dlfcn-win32, which loads a full path this way: the
// DLL's own folder is searched for what it imports.
Library openLibrary(const std::string& path) {
  const Library library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    fail(path, "LoadLibraryEx failed with error " + std::to_string(GetLastError()));
  }
  return library;
}

template <typename Function>
void bind(Library library, const std::string& path, Function& entry, const char* name) {
  entry = exportAt<Function>(library, name);
  if (entry == nullptr) fail(path, std::string("missing entry point ") + name);
}
#else
using Library = void*;

// What MLT passes: every symbol resolved now, none shared with later plug-ins.
Library openLibrary(const std::string& path) {
  const Library library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) fail(path, std::string("dlopen failed: ") + dlerror());
  return library;
}

// Function is deduced from the Frei0rModule field, whose type comes from the API header, so the
// cast below follows that declaration.
template <typename Function>
void bind(Library library, const std::string& path, Function& entry, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) fail(path, std::string("missing entry point ") + name);
  entry = reinterpret_cast<Function>(symbol);
}
#endif

// Every entry point is resolved before f0r_init runs, so a module lacking one is rejected without
// having been started.
Frei0rModule load(const std::string& path) {
  const Library library = openLibrary(path);
  Frei0rModule module;
  module.path = path;
  bind(library, path, module.init, "f0r_init");
  bind(library, path, module.deinit, "f0r_deinit");
  bind(library, path, module.getPluginInfo, "f0r_get_plugin_info");
  bind(library, path, module.getParamInfo, "f0r_get_param_info");
  bind(library, path, module.construct, "f0r_construct");
  bind(library, path, module.destruct, "f0r_destruct");
  bind(library, path, module.setParamValue, "f0r_set_param_value");
  bind(library, path, module.getParamValue, "f0r_get_param_value");
  bind(library, path, module.update, "f0r_update");
  bind(library, path, module.update2, "f0r_update2");
  if (module.init() != 1) fail(path, "f0r_init did not answer 1");
  return module;
}

}  // namespace

#if defined(_WIN32)
// The DLL is built beside the test programs; the loader wants a full path.
const char* frei0rModulePath() {
  // Static because the returned pointer refers to this string's buffer and must outlive the call.
  static const std::string path = modulePath();
  return path.c_str();
}
#else
const char* frei0rModulePath() { return DS_FREI0R_MODULE; }
#endif

const Frei0rModule& frei0rModuleAt(const std::string& path) {
  static std::mutex guard;
  static std::map<std::string, Frei0rModule> loaded;
  // Held across the load as well as the lookup, so two threads asking for the same path cannot
  // both call f0r_init.
  const std::lock_guard lock(guard);
  auto found = loaded.find(path);
  // If load throws, nothing is stored and the next call tries again. Map nodes do not move, so
  // references handed out earlier stay valid as other modules are added.
  if (found == loaded.end()) found = loaded.emplace(path, load(path)).first;
  return found->second;
}

const Frei0rModule& frei0rModule() {
  static const Frei0rModule& module = frei0rModuleAt(frei0rModulePath());
  return module;
}

Frei0rInstance::Frei0rInstance(unsigned width, unsigned height, const Frei0rModule& module)
    : module_(module), handle_(module.construct(width, height)) {
  // Throwing here means the destructor does not run, so f0r_destruct is not called with a null
  // handle.
  if (handle_ == nullptr) fail(module.path, "f0r_construct answered null");
}

Frei0rInstance::~Frei0rInstance() { module_.destruct(handle_); }

void Frei0rInstance::setProgress(double value) const { module_.setParamValue(handle_, &value, 0); }

void Frei0rInstance::setCorner(const char* value) const {
  // The host's string: the module must copy or match it, not keep the pointer.
  f0r_param_string string = const_cast<char*>(value);
  // A string parameter travels as the address of a char pointer, hence &string rather than string
  // itself.
  module_.setParamValue(handle_, &string, 1);
}

void Frei0rInstance::setReverse(double value) const { module_.setParamValue(handle_, &value, 2); }

double Frei0rInstance::progress() const {
  // Lies outside 0 to 1, so a module that leaves the value unwritten is told apart from one that
  // answers 0.
  double value = -123.0;
  module_.getParamValue(handle_, &value, 0);
  return value;
}

std::string Frei0rInstance::corner() const {
  f0r_param_string value = nullptr;
  module_.getParamValue(handle_, &value, 1);
  // Copied at once, so the result does not depend on how long the module keeps its buffer. Null
  // gets a text of its own because std::string cannot be built from it.
  return value == nullptr ? std::string("(null)") : std::string(value);
}

double Frei0rInstance::reverse() const {
  double value = -123.0;
  module_.getParamValue(handle_, &value, 2);
  return value;
}

void Frei0rInstance::update2(const TestFrames& frames) const {
  update2(frames.sourceA(), frames.sourceB(), frames.output());
}

void Frei0rInstance::update2(const uint8_t* sourceA, const uint8_t* sourceB,
                             uint8_t* output) const {
  module_.update2(handle_, 0.0, pixelsOf(sourceA), pixelsOf(sourceB), nullptr, pixelsOf(output));
}

TransitionCall frei0rReferenceCall(const TestFrames& frames, double progress,
                                   const std::string& corner, bool reverse) {
  return frames.call(RegionSpec{0, 0, frames.frameWidth(), frames.frameRows()},
                     frei0rCoreProgress(progress), frei0rCornerBit(corner),
                     reverse ? OptReverse : 0u);
}

}  // namespace ds::test
