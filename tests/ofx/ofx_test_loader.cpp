// The loader: finding the bundle on OFX_PLUGIN_PATH, loading its binary as hosts do, handing it
// the suites, describing it, and its instances.
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "tests/ofx/ofx_test_suites.h"

namespace ds::test {

using namespace ofx_host;

// The loader's own failures come through here, so they share one prefix and one exception type. As
// it never returns, callers can go on to use what they have just checked.
[[noreturn]] void ofx_host::fail(const std::string& what) {
  throw std::runtime_error("OFX host: " + what);
}

namespace {

// Answers null for a null name, a version other than 1 or a suite it does not know. Whether the
// multithread suite is offered is looked up at the moment the plug-in asks, which is why
// offerNoMultiThreadSuite() has to come before the host is made.
const void* fetchSuite(ofx::PropertySetHandle, const char* name, int version) {
  if (name == nullptr || version != 1) return nullptr;
  const std::string suite = name;
  if (suite == ofx::PropertySuiteName) return &PropertySuite;
  if (suite == ofx::ImageEffectSuiteName) return &ImageEffectSuite;
  if (suite == ofx::ParameterSuiteName) return &ParameterSuite;
  if (suite == ofx::MemorySuiteName) return &MemorySuite;
  if (suite == ofx::MultiThreadSuiteName) {
    return multiThreadSuiteOffered() ? &MultiThreadSuite : nullptr;
  }
  if (suite == ofx::MessageSuiteName) return &MessageSuite;
  return nullptr;
}

// ---- Loading the binary -------------------------------------------------------------------------

struct Exports {
  // Either pointer is null when the binary lacks that symbol; the host's constructor checks both
  // before calling them.
  ofx::GetNumberOfPluginsFunction* numberOfPlugins = nullptr;
  ofx::GetPluginFunction* plugin = nullptr;
};

#if defined(_WIN32)
constexpr char PathSeparator = ';';
constexpr char BinaryFolder[] = "Win64";

Exports loadBinary(const std::filesystem::path& path) {
  // As a host loads a plug-in by its full path: its own folder searched for what it imports.
  const HMODULE library =
      LoadLibraryExA(path.string().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    fail(path.string() + ": LoadLibraryEx failed with error " + std::to_string(GetLastError()));
  }
  // Goes through a plain function pointer type, as GetProcAddress returns one general type that
  // must be cast to each real signature.
  auto symbol = [&](const char* name) {
    return reinterpret_cast<void (*)()>(GetProcAddress(library, name));
  };
  return {reinterpret_cast<ofx::GetNumberOfPluginsFunction*>(symbol("OfxGetNumberOfPlugins")),
          reinterpret_cast<ofx::GetPluginFunction*>(symbol("OfxGetPlugin"))};
}
#else
constexpr char PathSeparator = ':';
constexpr char BinaryFolder[] = "Linux-x86-64";

Exports loadBinary(const std::filesystem::path& path) {
  // RTLD_NOW makes an unresolved symbol fail here, with a message from dlerror, rather than at
  // some later call. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded after
  // it. The handle is dropped without dlclose, so the binary stays loaded.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) fail(path.string() + ": dlopen failed: " + dlerror());
  return {
      reinterpret_cast<ofx::GetNumberOfPluginsFunction*>(dlsym(library, "OfxGetNumberOfPlugins")),
      reinterpret_cast<ofx::GetPluginFunction*>(dlsym(library, "OfxGetPlugin"))};
}
#endif

// StatReplyDefault is how a plug-in says it did not handle an action and leaves the default to the
// host, so it counts as success.
bool answeredOk(Status status) { return status == ofx::StatOK || status == ofx::StatReplyDefault; }

}  // namespace

// ---- Finding the bundle -------------------------------------------------------------------------

std::vector<std::filesystem::path> ofxPluginPathFolders() {
  std::vector<std::filesystem::path> folders;
  const char* value = std::getenv("OFX_PLUGIN_PATH");
  if (value == nullptr) return folders;
  const std::string path = value;
  size_t start = 0;
  // Empty entries are dropped: "a::b" gives a and b. With <=, a trailing separator leads to one
  // more round, which finds an empty piece and then moves start past the end.
  while (start <= path.size()) {
    size_t end = path.find(PathSeparator, start);
    if (end == std::string::npos) end = path.size();
    if (end > start) folders.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

std::optional<std::filesystem::path> findOfxBundle(const std::string& bundleName) {
  namespace fs = std::filesystem;
  for (const fs::path& folder : ofxPluginPathFolders()) {
    // The error_code overloads keep a missing or unreadable folder from throwing, so the search
    // moves on to the next one.
    std::error_code error;
    if (!fs::is_directory(folder, error)) continue;
    // A bundle directly in the folder wins over one of the same name deeper down, whatever order
    // the iterator would visit them in.
    if (fs::is_directory(folder / bundleName, error)) return folder / bundleName;
    fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied,
                                           error);
    // An error from the iterator ends the search of this folder alone. One from is_directory in
    // the body does not, because increment sets the error afresh before the condition looks at it.
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
      if (!entry->is_directory(error)) continue;
      const std::string name = entry->path().filename().string();
      if (name == bundleName) return entry->path();
      // Hosts skip folders named from '@', and look for no bundle inside a bundle.
      if (name.starts_with("@") || name.ends_with(".ofx.bundle")) entry.disable_recursion_pending();
    }
  }
  return std::nullopt;
}

std::filesystem::path ofxBinaryOf(const std::filesystem::path& bundle) {
  std::string stem = bundle.filename().string();
  // DiagonalStretch.ofx.bundle becomes DiagonalStretch.ofx, the binary's file name. The last seven
  // characters are cut without being looked at, so the path must end in a name with that suffix.
  stem.erase(stem.size() - std::string_view(".bundle").size());
  return bundle / "Contents" / BinaryFolder / stem;
}

// ---- The host -----------------------------------------------------------------------------------

OfxHost& OfxHost::get() {
  // Initialisation of a function's static runs once even when several threads arrive together. If
  // the constructor throws, the static stays unset and the next call tries again.
  static OfxHost* host = new OfxHost;  // kept to the end: the plug-in may hold its suites
  return *host;
}

// The order matters: load the binary, check its exports, fill the host's properties, set the host,
// then send load, describe and one describe in context for each context listed. Each step needs
// what the one before it produced, and the first failure throws.
OfxHost::OfxHost() {
  constexpr char BundleName[] = "DiagonalStretch.ofx.bundle";
  const std::optional<std::filesystem::path> bundle = findOfxBundle(BundleName);
  if (!bundle) {
    const char* path = std::getenv("OFX_PLUGIN_PATH");
    fail(std::string("no ") + BundleName + " in OFX_PLUGIN_PATH=" + (path ? path : "(unset)"));
  }
  binaryPath_ = ofxBinaryOf(*bundle);
  const Exports exports = loadBinary(binaryPath_);
  if (exports.numberOfPlugins == nullptr || exports.plugin == nullptr) {
    fail(binaryPath_.string() + " lacks OfxGetNumberOfPlugins or OfxGetPlugin");
  }
  pluginCount_ = exports.numberOfPlugins();
  if (pluginCount_ < 1) fail("the binary offers no plug-in");
  // Only the first plug-in is used, however many the binary counts.
  plugin_ = exports.plugin(0);
  // Checked before the API name is compared and the entry points are called, since strcmp and
  // those calls need real pointers.
  if (plugin_ == nullptr || plugin_->pluginApi == nullptr || plugin_->mainEntry == nullptr ||
      plugin_->setHost == nullptr) {
    fail("OfxGetPlugin(0) answered no usable plug-in");
  }
  if (std::strcmp(plugin_->pluginApi, ofx::ImageEffectPluginApi) != 0 ||
      plugin_->apiVersion != ofx::ImageEffectPluginApiVersion) {
    fail(std::string("plug-in of API ") + plugin_->pluginApi + " version " +
         std::to_string(plugin_->apiVersion));
  }

  // Filled in before setHost and the load action, so the plug-in finds the properties complete
  // whenever it first reads them.
  OfxPropertySet& h = hostProperties_;
  h.setString(PropTypeName, "OfxTypeImageEffectHost");
  h.setString(ofx::PropName, "org.diagonalstretch.OfxTestHost");
  h.setString(ofx::PropLabel, "Diagonal Stretch test host");
  h.setInts(ofx::PropApiVersion, {1, 4});
  h.setInts(ofx::PropVersion, {1, 0, 0});
  h.setString(ofx::PropVersionLabel, "1.0");
  h.setInt(HostPropIsBackground, 0);
  h.setStrings(ofx::ImageEffectPropSupportedContexts,
               {ofx::ImageEffectContextFilter, ofx::ImageEffectContextGeneral,
                ofx::ImageEffectContextTransition});
  h.setStrings(ofx::ImageEffectPropSupportedPixelDepths,
               {ofx::BitDepthByte, ofx::BitDepthShort, ofx::BitDepthHalf, ofx::BitDepthFloat});
  h.setStrings(ofx::ImageEffectPropSupportedComponents,
               {ofx::ImageComponentRgba, ofx::ImageComponentRgb, ofx::ImageComponentAlpha});
  h.setInt(ofx::ImageEffectPropSupportsMultiResolution, 1);
  // With tiles declared, a render window may cover just a part of the output.
  h.setInt(ofx::ImageEffectPropSupportsTiles, 1);
  h.setInt(ofx::ImageEffectPropTemporalClipAccess, 0);
  h.setInt(ofx::ImageEffectPropSupportsMultipleClipDepths, 0);
  h.setInt(ofx::ImageEffectPropSupportsMultipleClipPars, 0);
  host_.host = h.handle();
  host_.fetchSuite = fetchSuite;
  // The plug-in receives the address of a member, so this object must neither move nor die while
  // the plug-in is in use. Deleted copying and the never-freed instance in get() see to that.
  plugin_->setHost(&host_);

  if (const Status status = action(ofx::ActionLoad, nullptr, nullptr, nullptr);
      !answeredOk(status)) {
    fail("the load action answered " + std::to_string(status));
  }
  descriptor_.properties().setString(PropTypeName, "OfxTypeImageEffect");
  descriptor_.properties().setString(ofx::PluginPropFilePath, bundle->string());
  if (const Status status = action(ofx::ActionDescribe, descriptor_.handle(), nullptr, nullptr);
      !answeredOk(status)) {
    fail("the describe action answered " + std::to_string(status));
  }
  // Read after describe, because it is the plug-in that sets its contexts on the descriptor.
  contexts_ = descriptor_.properties().strings(ofx::ImageEffectPropSupportedContexts);
  for (const std::string& context : contexts_) {
    // Held by pointer, so the effect keeps the address its handle was taken from when ownership
    // passes to the map.
    auto described = std::make_unique<OfxEffect>();
    // Each context starts from what describe set, and what the plug-in then adds stays in this
    // copy, so contexts do not affect one another.
    described->properties().copyFrom(descriptor_.properties());
    described->properties().setString(ofx::ImageEffectPropContext, context);
    // The Transition context's progress is the plug-in's to declare and the host's to drive:
    // a plug-in that leaves it out gets no value, as with the association's host support
    // library.
    OfxPropertySet inArgs;
    inArgs.setString(ofx::ImageEffectPropContext, context);
    const Status status =
        action(ofx::ImageEffectActionDescribeInContext, described->handle(), &inArgs, nullptr);
    if (!answeredOk(status)) {
      fail("describe in context " + context + " answered " + std::to_string(status));
    }
    // Stored only after the plug-in has accepted the context. If a context is listed twice, the
    // later description replaces the earlier one, while contexts_ keeps both entries.
    contextDescriptors_[context] = std::move(described);
  }
}

const OfxEffect& OfxHost::contextDescriptor(const std::string& context) const {
  const auto found = contextDescriptors_.find(context);
  if (found == contextDescriptors_.end()) fail("the plug-in lists no context " + context);
  return *found->second;
}

// Absent argument sets reach the plug-in as null handles. The status is passed back unjudged, so
// each caller decides what counts as success.
ofx::Status OfxHost::action(const char* action, const void* handle, const OfxPropertySet* inArgs,
                            OfxPropertySet* outArgs) const {
  return plugin_->mainEntry(action, handle, inArgs ? inArgs->handle() : nullptr,
                            outArgs ? outArgs->handle() : nullptr);
}

std::vector<OfxMessage> OfxHost::messages() const { return recordedMessages(); }

void OfxHost::clearMessages() { clearRecordedMessages(); }

// The qualified name is needed: unqualified, it would find this member function and call itself
// without end.
int64_t OfxHost::memoryBlocksHeld() const { return ofx_host::memoryBlocksHeld(); }

// ---- Instances ----------------------------------------------------------------------------------

OfxInstance::OfxInstance(const std::string& context) {
  OfxHost& host = OfxHost::get();
  const OfxEffect& descriptor = host.contextDescriptor(context);
  effect_.properties().copyFrom(descriptor.properties());
  // Replaces the descriptor's type, which came along with the copied properties.
  effect_.properties().setString(PropTypeName, "OfxTypeImageEffectInstance");
  effect_.properties().setString(ofx::ImageEffectPropContext, context);
  // Starts each instance with no data attached; the slot is the plug-in's to fill.
  effect_.properties().setPointer(ofx::PropInstanceData, nullptr);
  for (const auto& clipDescriptor : descriptor.clips()) {
    OfxClip* clip = effect_.defineClip(clipDescriptor->name());
    clip->properties().copyFrom(clipDescriptor->properties());
    // Every clip counts as connected, optional ones too. Its image is given separately, through
    // setImage.
    clip->properties().setInt(ofx::ImageClipPropConnected, 1);
  }
  effect_.params().copyFrom(descriptor.params());
  created_ = host.action(ofx::ActionCreateInstance, handle(), nullptr, nullptr);
  // Throwing here means the destructor does not run, so a refused instance gets no destroy action.
  if (!answeredOk(created_)) {
    fail("create instance in context " + context + " answered " + std::to_string(created_));
  }
}

// The action goes out before the members are destroyed, so the plug-in can still use the effect's
// handle, clips and parameters during it. The status is dropped, as a destructor has no way to
// report it.
OfxInstance::~OfxInstance() {
  OfxHost::get().action(ofx::ActionDestroyInstance, handle(), nullptr, nullptr);
}

OfxClip& OfxInstance::clip(const std::string& name) {
  OfxClip* found = effect_.clip(name);
  if (found == nullptr) throw std::out_of_range("no clip " + name);
  return *found;
}

OfxParam& OfxInstance::param(const std::string& name) {
  OfxParam* found = effect_.params().find(name);
  if (found == nullptr) throw std::out_of_range("no parameter " + name);
  return *found;
}

void OfxInstance::setImage(const std::string& clipName, const OfxHandedImage& handed) {
  clip(clipName).setImage(handed);
}

namespace {
// Shared by render and isIdentity, so the same arguments describe the same frame to both. The
// window goes in as x1, y1, x2, y2, with x2 and y2 exclusive.
void putRenderArgs(OfxPropertySet& inArgs, const OfxRenderArgs& args) {
  inArgs.setDouble(ofx::PropTime, args.time);
  inArgs.setString(ofx::ImageEffectPropFieldToRender, args.field);
  inArgs.setInts(ofx::ImageEffectPropRenderWindow,
                 {args.window.x1, args.window.y1, args.window.x2, args.window.y2});
  inArgs.setDoubles(ofx::ImageEffectPropRenderScale, {args.scaleX, args.scaleY});
}
}  // namespace

ofx::Status OfxInstance::render(const OfxRenderArgs& args) const {
  // The argument set is local to the call, so renders running at once on one instance do not share
  // it.
  OfxPropertySet inArgs;
  putRenderArgs(inArgs, args);
  inArgs.setInt(ofx::ImageEffectPropSequentialRenderStatus, 0);
  inArgs.setInt(ofx::ImageEffectPropInteractiveRenderStatus, 0);
  return OfxHost::get().action(ofx::ImageEffectActionRender, handle(), &inArgs, nullptr);
}

OfxIdentity OfxInstance::isIdentity(const OfxRenderArgs& args) const {
  OfxPropertySet inArgs;
  putRenderArgs(inArgs, args);
  OfxPropertySet outArgs;
  outArgs.setString(ofx::PropName, "");
  // Preset to the requested time, so a plug-in that names a clip but leaves the time alone is read
  // as meaning the same frame.
  outArgs.setDouble(ofx::PropTime, args.time);
  OfxIdentity identity;
  identity.status =
      OfxHost::get().action(ofx::ImageEffectActionIsIdentity, handle(), &inArgs, &outArgs);
  const std::vector<std::string> name = outArgs.strings(ofx::PropName);
  const std::vector<double> time = outArgs.doubles(ofx::PropTime);
  identity.clip = name.empty() ? "" : name[0];
  // Falls back to the requested time if the property has no values left after the action.
  identity.time = time.empty() ? args.time : time[0];
  return identity;
}

// A sum over all clips; anything above 0 once the renders are done means the plug-in has kept an
// image.
int OfxInstance::imagesHeld() const {
  int held = 0;
  for (const auto& clip : effect_.clips()) held += clip->imagesHeld();
  return held;
}

// Changes the environment of the whole process, so call it before other threads start reading it.
// A host already made keeps the bundle it found.
void useTheBuiltBundle() {
#if defined(_WIN32)
  // The test programs lie beside the bundle, at the build folder's top.
  char program[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
  // Built from the returned length, not from a terminator.
  const std::string folder =
      std::filesystem::path(std::string(program, length)).parent_path().string();
#else
  // A string the build must define; without it this does not compile.
  const std::string folder = DS_OFX_PLUGIN_FOLDER;
#endif
  // A folder that is not there first, as users' paths have them.
  const std::string path = folder + "/no-such-folder" + PathSeparator + folder;
#if defined(_WIN32)
  // Sets the C runtime's copy of the environment, which is the one std::getenv reads in
  // ofxPluginPathFolders().
  _putenv_s("OFX_PLUGIN_PATH", path.c_str());
#else
  // The final 1 replaces a value the user already has, so an installed bundle is not picked up
  // instead of the built one.
  setenv("OFX_PLUGIN_PATH", path.c_str(), 1);
#endif
}

}  // namespace ds::test
