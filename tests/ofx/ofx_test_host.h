// A small OpenFX host of our own, for the tests and the benchmarks: it finds a bundle on
// OFX_PLUGIN_PATH, loads its binary as hosts do (dlopen, or LoadLibrary on Windows), describes the
// plug-in in each of its contexts, and makes instances whose clips hand over the images a test
// gives (including the null images and wrong depths that real hosts have been seen to hand over)
// and whose parameters the test sets. Render and identity may be called on any thread at once.
//
// One host per process, as the plug-in binary is loaded once and keeps the suites it fetched.
// Nothing here uses GoogleTest: failures to load or describe throw std::runtime_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ofx/ofx_api.h"
#include "tests/ofx/ofx_test_clips.h"
#include "tests/ofx/ofx_test_parameters.h"
#include "tests/ofx/ofx_test_properties.h"

namespace ds::test {

// ---- The host ----------------------------------------------------------------------------------

struct OfxMessage {
  std::string type;  // MessageError, ...
  std::string id;
  std::string text;
};

// The folders of OFX_PLUGIN_PATH (':'-separated on Linux, ';' on Windows), in order.
std::vector<std::filesystem::path> ofxPluginPathFolders();
// The first bundle of that name in those folders or the folders below them, as hosts search
// them (folders whose name starts with '@' are skipped); none when there is none.
std::optional<std::filesystem::path> findOfxBundle(const std::string& bundleName);
// The bundle's binary for this platform: Contents/Linux-x86-64 or Contents/Win64.
std::filesystem::path ofxBinaryOf(const std::filesystem::path& bundle);

class OfxHost {
 public:
  // The process's host with DiagonalStretch.ofx.bundle loaded from OFX_PLUGIN_PATH, described,
  // its contexts described. Throws std::runtime_error when any of that fails.
  static OfxHost& get();

  const std::filesystem::path& binaryPath() const { return binaryPath_; }
  int pluginCount() const { return pluginCount_; }
  const ofx::Plugin& plugin() const { return *plugin_; }
  OfxPropertySet& hostProperties() { return hostProperties_; }
  // The describe action's descriptor, and each context's (describe in context).
  const OfxEffect& descriptor() const { return descriptor_; }
  const OfxEffect& contextDescriptor(const std::string& context) const;
  // The contexts as the plug-in listed them, and the status each describe in context answered.
  const std::vector<std::string>& contexts() const { return contexts_; }

  // The plug-in's main entry.
  ofx::Status action(const char* action, const void* handle, const OfxPropertySet* inArgs,
                     OfxPropertySet* outArgs) const;

  // The messages the plug-in sent through the message suite, oldest first.
  std::vector<OfxMessage> messages() const;
  void clearMessages();
  // Memory suite blocks and image memory not yet freed.
  int64_t memoryBlocksHeld() const;

  OfxHost(const OfxHost&) = delete;
  OfxHost& operator=(const OfxHost&) = delete;

 private:
  OfxHost();

  std::filesystem::path binaryPath_;
  int pluginCount_ = 0;
  ofx::Plugin* plugin_ = nullptr;
  OfxPropertySet hostProperties_;
  ofx::Host host_{};
  OfxEffect descriptor_;
  std::vector<std::string> contexts_;
  std::map<std::string, std::unique_ptr<OfxEffect>> contextDescriptors_;
};

// What render and isIdentity are called with.
struct OfxRenderArgs {
  double time = 0.0;
  ofx::RectI window{};
  double scaleX = 1.0;
  double scaleY = 1.0;
  std::string field = ofx::ImageFieldNone;
};

struct OfxIdentity {
  ofx::Status status = ofx::StatFailed;
  std::string clip;  // the out arguments' PropName
  double time = 0.0;
};

// An instance of the plug-in in one context, created and destroyed with the actions; its clips
// and parameters are the context descriptor's. Render and isIdentity may run on several threads.
class OfxInstance {
 public:
  // Throws std::runtime_error when the plug-in refuses the instance.
  explicit OfxInstance(const std::string& context);
  ~OfxInstance();
  OfxInstance(const OfxInstance&) = delete;
  OfxInstance& operator=(const OfxInstance&) = delete;

  OfxEffect& effect() { return effect_; }
  ofx::ImageEffectHandle handle() const { return effect_.handle(); }
  // The status of the create instance action.
  ofx::Status created() const { return created_; }

  // Throw std::out_of_range for a clip or parameter the context lacks.
  OfxClip& clip(const std::string& name);
  OfxParam& param(const std::string& name);
  void setImage(const std::string& clipName, const OfxHandedImage& handed);

  ofx::Status render(const OfxRenderArgs& args) const;
  OfxIdentity isIdentity(const OfxRenderArgs& args) const;
  // Images handed over by the clips and not released.
  int imagesHeld() const;

 private:
  OfxEffect effect_;
  ofx::Status created_ = ofx::StatFailed;
};

// ---- The multithread suite ---------------------------------------------------------------------

// How the suite's multiThread runs a job of n threads.
enum class OfxLaunch {
  All,         // all n on the pool's threads; the caller waits for them
  None,        // none: answers StatFailed
  AllButLast,  // indices 0 to n - 2 only, then answers StatFailed
};

struct OfxThreadOffer {
  unsigned int cpus = 1;                     // what multiThreadNumCPUs answers
  ofx::Status cpuCountStatus = ofx::StatOK;  // its status; not OK: no count
  OfxLaunch launch = OfxLaunch::All;
};
// For the renders that start after it, on any thread. Until the first call the suite offers as
// many CPUs as the machine has.
void offerThreads(const OfxThreadOffer& offer);
// The most threads the plug-in asked multiThread for since the last forget.
unsigned int largestThreadCountAsked();
void forgetThreadCountsAsked();
// The suite itself, for work of the tests' own on the same threads.
const ofx::MultiThreadSuiteV1& hostMultiThreadSuite();
// Before OfxHost::get(): the host then has no multithread suite to give.
void offerNoMultiThreadSuite();
bool multiThreadSuiteOffered();

// Points OFX_PLUGIN_PATH at the build folder, where the bundle was built, behind a folder that
// does not exist; call before OfxHost::get().
void useTheBuiltBundle();

}  // namespace ds::test
