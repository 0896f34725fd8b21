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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ofx/ofx_api.h"

namespace ds::test {

// ---- Properties --------------------------------------------------------------------------------

enum class OfxPropertyType { Pointer, String, Double, Int };

// A property set of typed values, each property with its own dimension. The plug-in reaches it
// through the property suite, the test through the typed members. Safe to use from several
// threads; a string read through the suite stays valid until that property is set again.
class OfxPropertySet {
 public:
  using Value = std::variant<void*, std::string, double, int>;

  OfxPropertySet() = default;
  OfxPropertySet(const OfxPropertySet&) = delete;
  OfxPropertySet& operator=(const OfxPropertySet&) = delete;
  // Every property of `other`, added to these or replacing them.
  void copyFrom(const OfxPropertySet& other);

  ofx::PropertySetHandle handle() const;
  static OfxPropertySet* from(ofx::PropertySetHandle handle);

  void setPointer(const std::string& name, void* value);
  void setStrings(const std::string& name, const std::vector<std::string>& values);
  void setString(const std::string& name, const std::string& value) { setStrings(name, {value}); }
  void setDoubles(const std::string& name, const std::vector<double>& values);
  void setDouble(const std::string& name, double value) { setDoubles(name, {value}); }
  void setInts(const std::string& name, const std::vector<int>& values);
  void setInt(const std::string& name, int value) { setInts(name, {value}); }

  bool has(const std::string& name) const;
  std::optional<OfxPropertyType> type(const std::string& name) const;
  // Empty when the property is missing or of another type.
  std::vector<std::string> strings(const std::string& name) const;
  std::vector<double> doubles(const std::string& name) const;
  std::vector<int> ints(const std::string& name) const;
  std::vector<void*> pointers(const std::string& name) const;
  std::vector<std::string> names() const;

  // What the suite does. A property the plug-in sets for the first time takes the type it is set
  // with; setting one index past the end grows it, further is StatErrBadIndex; another type is
  // StatErrValue; reading a missing property StatErrUnknown.
  ofx::Status set(const char* name, int index, Value value);
  ofx::Status setN(const char* name, int count, const Value* values);
  // Writes the value at `index` through `out`: a void**, char** (the set's own string), double*
  // or int*, as `type` says.
  ofx::Status get(const char* name, int index, OfxPropertyType type, void* out) const;
  ofx::Status dimension(const char* name, int* count) const;
  ofx::Status reset(const char* name);

 private:
  struct Property {
    OfxPropertyType type;
    std::vector<Value> values;
  };
  void put(const std::string& name, OfxPropertyType type, std::vector<Value> values);

  mutable std::mutex mutex_;
  std::map<std::string, Property, std::less<>> properties_;
};

// ---- Parameters --------------------------------------------------------------------------------

// A parameter: its description and, on an instance, its value. A double's value may change
// with time (keys joined by straight lines, held before the first and after the last), so that
// a test tells a value read at the render time from one read at the current time.
class OfxParamSet;

class OfxParam {
 public:
  OfxParam(std::string name, std::string type, const OfxParamSet* set)
      : name_(std::move(name)), type_(std::move(type)), set_(set) {}
  // An instance's copy of a descriptor in `set`, its value the default.
  OfxParam(const OfxParam& descriptor, const OfxParamSet* set);

  const std::string& name() const { return name_; }
  const std::string& type() const { return type_; }
  OfxPropertySet& properties() { return properties_; }
  const OfxPropertySet& properties() const { return properties_; }
  ofx::ParamHandle handle() const;
  static OfxParam* from(ofx::ParamHandle handle);

  void setDouble(double value);
  void setDoubleKeys(std::vector<std::pair<double, double>> timeAndValue);
  void setInt(int value);  // booleans and choices
  double doubleAt(double time) const;
  // At the set's current time, for paramGetValue.
  double doubleValue() const;
  int intValue() const;

 private:
  std::string name_;
  std::string type_;
  const OfxParamSet* set_;
  OfxPropertySet properties_;
  mutable std::mutex mutex_;
  std::vector<std::pair<double, double>> keys_;
  int int_ = 0;
};

class OfxParamSet {
 public:
  ofx::ParamSetHandle handle() const;
  static OfxParamSet* from(ofx::ParamSetHandle handle);
  OfxPropertySet& properties() { return properties_; }

  // Null when there is none of that name.
  OfxParam* find(const std::string& name) const;
  // A new parameter; null when the name is taken.
  OfxParam* define(const std::string& name, const std::string& type);
  // An instance's copy of every descriptor of `descriptors`.
  void copyFrom(const OfxParamSet& descriptors);
  // In the order defined.
  const std::vector<std::unique_ptr<OfxParam>>& params() const { return params_; }
  // The time paramGetValue answers for (the host's timeline position).
  double currentTime() const { return currentTime_; }
  void setCurrentTime(double time) { currentTime_ = time; }

 private:
  double currentTime_ = 0.0;
  OfxPropertySet properties_;
  std::vector<std::unique_ptr<OfxParam>> params_;
};

// ---- Clips and images --------------------------------------------------------------------------

// What a clip hands over when the plug-in asks for its image.
struct OfxHandedImage {
  enum class Delivery {
    Image,       // an image of the fields below
    Missing,     // StatFailed and no handle, as a host without a frame answers
    NullHandle,  // StatOK and a null handle, as Resolve has been seen to answer
  };
  Delivery delivery = Delivery::Image;
  void* data = nullptr;  // the bottom-left pixel, at (bounds.x1, bounds.y1)
  ofx::RectI bounds{};
  int rowBytes = 0;
  std::string depth = ofx::BitDepthFloat;
  std::string components = ofx::ImageComponentRgba;
  std::vector<double> renderScale{1.0, 1.0};
  // The clip's own declared depth and components, when the host hands over something else.
  std::optional<std::string> clipDepth;
  std::optional<std::string> clipComponents;
  // The clip's region of definition in canonical coordinates; none: bounds / renderScale.
  std::optional<ofx::RectD> regionOfDefinition;
  // Called on the plug-in's thread each time it asks for the image, before the clip answers, as
  // a host that fetches frames takes its time: a test holds a render there.
  std::function<void()> whileFetching;
};

class OfxEffect;

class OfxClip {
 public:
  OfxClip(std::string name, OfxEffect* owner) : name_(std::move(name)), owner_(owner) {}
  OfxClip(const OfxClip&) = delete;
  OfxClip& operator=(const OfxClip&) = delete;
  ~OfxClip();
  const std::string& name() const { return name_; }
  OfxEffect* owner() const { return owner_; }
  OfxPropertySet& properties() { return properties_; }
  const OfxPropertySet& properties() const { return properties_; }
  ofx::ImageClipHandle handle() const;
  static OfxClip* from(ofx::ImageClipHandle handle);

  void setImage(const OfxHandedImage& handed);
  ofx::Status getImage(double time, ofx::PropertySetHandle* image);
  ofx::Status releaseImage(ofx::PropertySetHandle image);
  ofx::RectD regionOfDefinition() const;
  // Images handed over and not yet released; the times asked for since the last setImage.
  int imagesHeld() const;
  std::vector<double> timesAsked() const;

 private:
  std::string name_;
  OfxEffect* owner_;
  OfxPropertySet properties_;
  mutable std::mutex mutex_;
  OfxHandedImage handed_;
  // Each image handed over is a property set of its own, kept for the next fetch once released,
  // as hosts keep their images: a render then costs the plug-in's work, not ours of building
  // the sets again. A set made for an earlier setImage is filled anew before it goes out again.
  struct Image {
    std::unique_ptr<OfxPropertySet> properties;
    uint64_t generation = 0;
  };
  void fill(Image& image) const;
  uint64_t generation_ = 1;  // a new set (generation 0) is always filled
  std::map<OfxPropertySet*, Image> held_;
  std::vector<Image> released_;
  std::vector<double> timesAsked_;
};

// ---- Effects: the plug-in's descriptor, a context's descriptor, an instance --------------------

class OfxEffect {
 public:
  ofx::ImageEffectHandle handle() const;
  static OfxEffect* from(ofx::ImageEffectHandle handle);

  OfxPropertySet& properties() { return properties_; }
  const OfxPropertySet& properties() const { return properties_; }
  OfxParamSet& params() { return params_; }
  const OfxParamSet& params() const { return params_; }
  // Null when there is none of that name.
  OfxClip* clip(const std::string& name) const;
  OfxClip* defineClip(const std::string& name);
  // In the order defined.
  const std::vector<std::unique_ptr<OfxClip>>& clips() const { return clips_; }

 private:
  OfxPropertySet properties_;
  OfxParamSet params_;
  std::vector<std::unique_ptr<OfxClip>> clips_;
};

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

// Points OFX_PLUGIN_PATH at the build folder, where the bundle was built, behind a folder that
// does not exist; call before OfxHost::get().
void useTheBuiltBundle();

// Bytes per component of an OFX depth, 0 for none we know.
uint32_t ofxDepthBytes(const std::string& depth);
// Components per pixel, 0 for none we know.
uint32_t ofxComponentCount(const std::string& components);

}  // namespace ds::test
