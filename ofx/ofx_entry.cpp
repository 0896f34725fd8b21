// The OpenFX image effect: DaVinci Resolve, Fusion and other editors load it as a transition,
// Nuke and Natron in the General context. Only OfxGetNumberOfPlugins and OfxGetPlugin leave the
// binary (exports.map for Linux, DiagonalStretch.def for Windows); everything a host calls goes
// through mainEntry, which tolerates null handles and arguments and answers StatReplyDefault to
// the actions it leaves to the host.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <set>

#include "interface/corner_names.h"
#include "interface/effect_parameters.h"
#include "ofx/image_call.h"
#include "ofx/ofx_api.h"
#include "ofx/render_bands.h"
#include "render/transition.h"
#include "render/transition_call.h"

#define DS_OFX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace ds::ofx;

constexpr char PluginIdentifier[] = "org.diagonalstretch.DiagonalStretch";
constexpr char PluginLabel[] = "Diagonal Stretch";
constexpr char PluginGrouping[] = "Transition";
constexpr char PageParamName[] = "Controls";
// OpenFX hosts show the clips by their names.
constexpr ds::PictureNames OfxPictures{TransitionSourceFromClipName, TransitionSourceToClipName};
// The declaration's hints in those words, in its order.
constexpr auto ParameterHints = ds::hintsFor(OfxPictures);
// A 0..1 value's steps in a host's slider and the digits it shows.
constexpr double ProgressIncrement = 0.01;
constexpr int ProgressDigits = 3;

constexpr const char* ClipComponents[] = {ImageComponentRgba, ImageComponentRgb,
                                          ImageComponentAlpha};
constexpr const char* PixelDepths[] = {BitDepthByte, BitDepthShort, BitDepthHalf, BitDepthFloat};

// A suite pointer that one thread may set while others read it.
template <typename Suite>
class SharedSuite {
 public:
  const Suite* operator->() const { return get(); }
  const Suite* get() const { return suite_.load(std::memory_order_acquire); }
  void set(const Suite* suite) { suite_.store(suite, std::memory_order_release); }

 private:
  std::atomic<const Suite*> suite_{nullptr};
};

// Fetched by setHost, taken by load, read by every action after. Unload closes the door to new
// actions but never clears them: a host that unloads while another thread still renders breaks
// the protocol, but the crash would be ours, so an action under way finishes with the suites it
// started with.
struct FetchedSuites {
  const PropertySuiteV1* property = nullptr;
  const ImageEffectSuiteV1* effect = nullptr;
  const ParameterSuiteV1* parameter = nullptr;
  const MessageSuiteV1* message = nullptr;          // optional: standard error otherwise
  const MultiThreadSuiteV1* multiThread = nullptr;  // optional: one thread otherwise
};
struct Suites {
  SharedSuite<PropertySuiteV1> property;
  SharedSuite<ImageEffectSuiteV1> effect;
  SharedSuite<ParameterSuiteV1> parameter;
  SharedSuite<MessageSuiteV1> message;
  SharedSuite<MultiThreadSuiteV1> multiThread;
};
Suites suites;
FetchedSuites fetchedSuites;
// Between load and unload; every action but those two is refused outside.
std::atomic<bool> loaded{false};

static_assert(static_cast<uint32_t>(Refusal::NoParameterValue) < 32, "a bit per refusal");

// One instance's record of the refusals it has reported: a host asks for every frame again, and
// the user needs to be told once.
struct Instance {
  explicit Instance(ImageEffectHandle effect) : owner(effect) {}
  const ImageEffectHandle owner;
  std::atomic<uint32_t> reportedRefusals{0};
};

// The instances made and not yet destroyed, so that an instance's data can be known for this
// handle's own without reading through it: a host may have copied another instance's properties,
// whose instance may be gone.
class LiveInstances {
 public:
  void add(const Instance* instance) {
    const std::lock_guard lock(mutex_);
    instances_.insert(instance);
  }
  void remove(const Instance* instance) {
    const std::lock_guard lock(mutex_);
    instances_.erase(instance);
  }
  bool ownedBy(const void* data, ImageEffectHandle effect) const {
    const std::lock_guard lock(mutex_);
    const auto found = instances_.find(static_cast<const Instance*>(data));
    return found != instances_.end() && (*found)->owner == effect;
  }

 private:
  mutable std::mutex mutex_;
  std::set<const Instance*> instances_;
};
LiveInstances liveInstances;

ImageEffectHandle effectFrom(const void* handle) {
  return static_cast<ImageEffectHandle>(const_cast<void*>(handle));
}

// ---- Properties ---------------------------------------------------------------------------------
// Setters ignore the host's answer: a host that does not know a property keeps its default.
void setString(PropertySetHandle set, const char* name, const char* value, int index = 0) {
  suites.property->propSetString(set, name, index, value);
}
void setInt(PropertySetHandle set, const char* name, int value, int index = 0) {
  suites.property->propSetInt(set, name, index, value);
}
void setDouble(PropertySetHandle set, const char* name, double value, int index = 0) {
  suites.property->propSetDouble(set, name, index, value);
}

// Null when the host has no such value.
const char* stringOf(PropertySetHandle set, const char* name) {
  char* value = nullptr;
  if (set == nullptr || suites.property->propGetString(set, name, 0, &value) != StatOK) {
    return nullptr;
  }
  return value;
}

PropertySetHandle effectProperties(ImageEffectHandle effect) {
  PropertySetHandle set = nullptr;
  if (suites.effect->getPropertySet(effect, &set) != StatOK) return nullptr;
  return set;
}

Instance* instanceOf(ImageEffectHandle effect) {
  PropertySetHandle set = effectProperties(effect);
  void* data = nullptr;
  if (set == nullptr ||
      suites.property->propGetPointer(set, PropInstanceData, 0, &data) != StatOK) {
    return nullptr;
  }
  return static_cast<Instance*>(data);
}

bool inTransitionContext(ImageEffectHandle effect) {
  const char* context = stringOf(effectProperties(effect), ImageEffectPropContext);
  return context != nullptr && std::strcmp(context, ImageEffectContextTransition) == 0;
}

ImageClipHandle clipNamed(ImageEffectHandle effect, const char* name) {
  ImageClipHandle clip = nullptr;
  if (suites.effect->clipGetHandle(effect, name, &clip, nullptr) != StatOK) return nullptr;
  return clip;
}

// ---- Messages -----------------------------------------------------------------------------------
// Said through the host's message suite where there is one, else on standard error, where a
// host's log goes; without the instance's record (a host that skipped creating it), every time.
void reportRefusal(ImageEffectHandle effect, Refusal refusal) {
  Instance* instance = instanceOf(effect);
  if (instance != nullptr) {
    const uint32_t bit = uint32_t{1} << static_cast<uint32_t>(refusal);
    if ((instance->reportedRefusals.fetch_or(bit, std::memory_order_relaxed) & bit) != 0) return;
  }
  char text[256];
  std::snprintf(text, sizeof text, "%s did not draw the frame: %s", PluginLabel,
                refusalText(refusal));
  const MessageSuiteV1* messages = suites.message.get();
  if (messages != nullptr && messages->message != nullptr &&
      messages->message(effect, MessageError, PluginIdentifier, "%s", text) == StatOK) {
    return;
  }
  std::fprintf(stderr, "DiagonalStretch.ofx: %s\n", text);
}

// ---- Parameters ---------------------------------------------------------------------------------
ParamHandle paramNamed(ImageEffectHandle effect, const char* name) {
  ParamSetHandle params = nullptr;
  ParamHandle param = nullptr;
  if (suites.effect->getParamSet(effect, &params) != StatOK || params == nullptr ||
      suites.parameter->paramGetHandle(params, name, &param, nullptr) != StatOK) {
    return nullptr;
  }
  return param;
}

// The progress at `time`: the host's Transition in the Transition context, ours in General.
bool readProgress(ImageEffectHandle effect, Time time, double& progress) {
  const char* name = inTransitionContext(effect) ? TransitionParamName : ds::ProgressParameter.name;
  ParamHandle param = paramNamed(effect, name);
  return param != nullptr &&
         suites.parameter->paramGetValueAtTime(param, time, &progress) == StatOK;
}

bool readInt(ImageEffectHandle effect, const char* name, Time time, int& value) {
  ParamHandle param = paramNamed(effect, name);
  return param != nullptr && suites.parameter->paramGetValueAtTime(param, time, &value) == StatOK;
}

// ---- Description --------------------------------------------------------------------------------
Status describe(ImageEffectHandle effect) {
  PropertySetHandle set = effectProperties(effect);
  if (set == nullptr) return StatErrBadHandle;
  setString(set, PropLabel, PluginLabel);
  setString(set, PropShortLabel, PluginLabel);
  setString(set, PropLongLabel, PluginLabel);
  setString(set, ImageEffectPluginPropGrouping, PluginGrouping);
  setString(set, PropPluginDescription, ds::EffectDescription);
  setInt(set, PropVersion, DS_OFX_VERSION_MAJOR, 0);
  setInt(set, PropVersion, DS_OFX_VERSION_MINOR, 1);
  setString(set, PropVersionLabel, DS_OFX_VERSION_LABEL);
  // Listed in this order: a host that takes the first context offered takes Transition.
  setString(set, ImageEffectPropSupportedContexts, ImageEffectContextTransition, 0);
  setString(set, ImageEffectPropSupportedContexts, ImageEffectContextGeneral, 1);
  for (int i = 0; i < static_cast<int>(std::size(PixelDepths)); ++i) {
    setString(set, ImageEffectPropSupportedPixelDepths, PixelDepths[i], i);
  }
  // Fully safe: the core keeps no state between calls and draws any window alone, and what the
  // door keeps (the suites, the instances, each instance's reported refusals) is atomic or
  // locked. No host frame threading: the door splits each render over the host's threads itself.
  setString(set, ImageEffectPluginRenderThreadSafety, ImageEffectRenderFullySafe);
  setInt(set, ImageEffectPluginPropHostFrameThreading, 0);
  setInt(set, ImageEffectPropSupportsTiles, 1);
  setInt(set, ImageEffectPropSupportsMultiResolution, 1);
  setInt(set, ImageEffectPropTemporalClipAccess, 0);
  setInt(set, ImageEffectPluginPropFieldRenderTwiceAlways, 0);
  setInt(set, ImageEffectPluginPropSingleInstance, 0);
  setInt(set, ImageEffectPropSupportsMultipleClipDepths, 0);
  setInt(set, ImageEffectPropSupportsMultipleClipPars, 0);
  return StatOK;
}

// `label`: what an editor shows for the clip; null leaves it to the host (the output).
Status defineClip(ImageEffectHandle effect, const char* name, const char* label) {
  PropertySetHandle clip = nullptr;
  if (suites.effect->clipDefine(effect, name, &clip) != StatOK || clip == nullptr) {
    return StatFailed;
  }
  if (label != nullptr) setString(clip, PropLabel, label);
  for (int i = 0; i < static_cast<int>(std::size(ClipComponents)); ++i) {
    setString(clip, ImageEffectPropSupportedComponents, ClipComponents[i], i);
  }
  setInt(clip, ImageClipPropOptional, 0);
  setString(clip, ImageClipPropFieldExtraction, ImageFieldBoth);
  setInt(clip, ImageEffectPropTemporalClipAccess, 0);
  setInt(clip, ImageEffectPropSupportsTiles, 1);
  return StatOK;
}

PropertySetHandle defineParam(ParamSetHandle params, const char* type, const char* name,
                              const char* label, const char* hint) {
  PropertySetHandle param = nullptr;
  if (suites.parameter->paramDefine(params, type, name, &param) != StatOK) return nullptr;
  if (param == nullptr) return nullptr;
  setString(param, PropLabel, label);
  setString(param, ParamPropHint, hint);
  setString(param, ParamPropScriptName, name);
  return param;
}

// A double's range, for its slider too. Without one a host may clamp progress to its own
// (Resolve: -1..1).
void setRange(PropertySetHandle param, double minimum, double maximum) {
  setString(param, ParamPropDoubleType, ParamDoubleTypePlain);
  setDouble(param, ParamPropMin, minimum);
  setDouble(param, ParamPropMax, maximum);
  setDouble(param, ParamPropDisplayMin, minimum);
  setDouble(param, ParamPropDisplayMax, maximum);
}

const char* ofxParamType(ds::ParameterType type) {
  switch (type) {
    case ds::ParameterType::Double:
      return ParamTypeDouble;
    case ds::ParameterType::Choice:
      return ParamTypeChoice;
    case ds::ParameterType::Boolean:
      return ParamTypeBoolean;
  }
  return ParamTypeDouble;
}

Status describeInContext(ImageEffectHandle effect, PropertySetHandle inArgs) {
  const char* context = stringOf(inArgs, ImageEffectPropContext);
  if (context == nullptr) return StatErrBadHandle;
  const bool general = std::strcmp(context, ImageEffectContextGeneral) == 0;
  if (!general && std::strcmp(context, ImageEffectContextTransition) != 0) {
    return StatErrMissingHostFeature;
  }
  const struct {
    const char* name;
    const char* label;
  } clips[] = {{TransitionSourceFromClipName, "From"},
               {TransitionSourceToClipName, "To"},
               {OutputClipName, nullptr}};
  for (const auto& clip : clips) {
    if (const Status status = defineClip(effect, clip.name, clip.label); status != StatOK) {
      return status;
    }
  }

  ParamSetHandle params = nullptr;
  if (suites.effect->getParamSet(effect, &params) != StatOK || params == nullptr) {
    return StatFailed;
  }
  const char* pageChildren[ds::EffectParameters.size()];
  int childCount = 0;
  for (size_t i = 0; i < ds::EffectParameters.size(); ++i) {
    const ds::ParameterDeclaration& declared = *ds::EffectParameters[i];
    if (&declared == &ds::ProgressParameter && !general) {
      // The Transition context's own parameter, which the plug-in must declare and the host
      // alone drives and shows: no label, hint or place on our page. A host that finds it
      // undeclared has no value to give (the association's host support library then answers
      // every read with an error).
      PropertySetHandle transition = nullptr;
      if (suites.parameter->paramDefine(params, ParamTypeDouble, TransitionParamName,
                                        &transition) != StatOK ||
          transition == nullptr) {
        return StatFailed;
      }
      setRange(transition, 0.0, 1.0);
      continue;
    }
    PropertySetHandle param = defineParam(params, ofxParamType(declared.type), declared.name,
                                          declared.label, ParameterHints[i].c_str());
    if (param == nullptr) return StatFailed;
    switch (declared.type) {
      case ds::ParameterType::Double:
        setRange(param, declared.minimum, declared.maximum);
        setDouble(param, ParamPropDefault, declared.defaultValue);
        setInt(param, ParamPropAnimates, 1);
        setDouble(param, ParamPropIncrement, ProgressIncrement);
        setInt(param, ParamPropDigits, ProgressDigits);
        break;
      case ds::ParameterType::Choice:
        // Only the options, by their labels: OpenFX 1.5's display order would be this order
        // anyway, and its string enumeration belongs to another parameter type, whose projects
        // store strings.
        for (size_t option = 0; option < declared.options.size(); ++option) {
          setString(param, ParamPropChoiceOption, declared.options[option].label,
                    static_cast<int>(option));
        }
        setInt(param, ParamPropDefault, static_cast<int>(declared.defaultValue));
        break;
      case ds::ParameterType::Boolean:
        setInt(param, ParamPropDefault, static_cast<int>(declared.defaultValue));
        break;
    }
    pageChildren[childCount++] = declared.name;
  }

  PropertySetHandle page = nullptr;
  if (suites.parameter->paramDefine(params, ParamTypePage, PageParamName, &page) != StatOK ||
      page == nullptr) {
    return StatFailed;
  }
  setString(page, PropLabel, PageParamName);
  for (int i = 0; i < childCount; ++i) setString(page, ParamPropPageChild, pageChildren[i], i);
  return StatOK;
}

// ---- Instances ----------------------------------------------------------------------------------
// A second create on a handle that holds its own instance keeps that one: replacing it would leak
// it, and freeing it would pull it from under a render another thread may be drawing.
Status createInstance(ImageEffectHandle effect) {
  PropertySetHandle set = effectProperties(effect);
  if (set == nullptr) return StatErrBadHandle;
  void* held = nullptr;
  if (suites.property->propGetPointer(set, PropInstanceData, 0, &held) == StatOK &&
      liveInstances.ownedBy(held, effect)) {
    return StatOK;
  }
  auto* instance = new (std::nothrow) Instance(effect);
  if (instance == nullptr) return StatErrMemory;
  if (suites.property->propSetPointer(set, PropInstanceData, 0, instance) != StatOK) {
    delete instance;
    return StatFailed;
  }
  liveInstances.add(instance);
  return StatOK;
}

Status destroyInstance(ImageEffectHandle effect) {
  PropertySetHandle set = effectProperties(effect);
  if (set == nullptr) return StatErrBadHandle;
  Instance* instance = instanceOf(effect);
  liveInstances.remove(instance);
  delete instance;
  suites.property->propSetPointer(set, PropInstanceData, 0, nullptr);
  return StatOK;
}

// ---- Clip preferences, regions, identity --------------------------------------------------------
// Every clip in SourceFrom's components, so that the host converts SourceTo to them and the
// output matches; the depth is the host's choice (one depth for all clips). The output's alpha
// is SourceFrom's: whole pixels pass through.
Status clipPreferences(ImageEffectHandle effect, PropertySetHandle outArgs) {
  if (outArgs == nullptr) return StatErrBadHandle;
  ImageClipHandle from = clipNamed(effect, TransitionSourceFromClipName);
  PropertySetHandle fromSet = nullptr;
  if (from == nullptr || suites.effect->clipGetPropertySet(from, &fromSet) != StatOK) {
    return StatReplyDefault;
  }
  const char* components = stringOf(fromSet, ImageClipPropUnmappedComponents);
  if (components == nullptr) components = stringOf(fromSet, ImageEffectPropComponents);
  bool supported = false;
  for (const char* name : ClipComponents) {
    supported = supported || (components != nullptr && std::strcmp(components, name) == 0);
  }
  if (!supported) components = ImageComponentRgba;
  char property[64];
  for (const char* clip :
       {TransitionSourceFromClipName, TransitionSourceToClipName, OutputClipName}) {
    std::snprintf(property, sizeof property, "%s%s", ImageClipPropComponentsPrefix, clip);
    setString(outArgs, property, components);
  }
  if (const char* premultiplication = stringOf(fromSet, ImageEffectPropPreMultiplication)) {
    setString(outArgs, ImageEffectPropPreMultiplication, premultiplication);
  }
  return StatOK;
}

bool regionOfDefinition(ImageEffectHandle effect, const char* clipName, Time time, RectD& region) {
  ImageClipHandle clip = clipNamed(effect, clipName);
  return clip != nullptr && suites.effect->clipGetRegionOfDefinition(clip, time, &region) == StatOK;
}

Time timeOf(PropertySetHandle inArgs) {
  double time = 0.0;
  suites.property->propGetDouble(inArgs, PropTime, 0, &time);
  return time;
}

Status getRegionOfDefinition(ImageEffectHandle effect, PropertySetHandle inArgs,
                             PropertySetHandle outArgs) {
  if (inArgs == nullptr || outArgs == nullptr) return StatErrBadHandle;
  RectD region{};
  if (!regionOfDefinition(effect, TransitionSourceFromClipName, timeOf(inArgs), region)) {
    return StatReplyDefault;
  }
  const double corners[] = {region.x1, region.y1, region.x2, region.y2};
  suites.property->propSetDoubleN(outArgs, ImageEffectPropRegionOfDefinition, 4, corners);
  return StatOK;
}

// The shrinking picture is sampled from the whole of its source, whatever the window.
Status getRegionsOfInterest(ImageEffectHandle effect, PropertySetHandle inArgs,
                            PropertySetHandle outArgs) {
  if (inArgs == nullptr || outArgs == nullptr) return StatErrBadHandle;
  const Time time = timeOf(inArgs);
  char property[64];
  for (const char* clip : {TransitionSourceFromClipName, TransitionSourceToClipName}) {
    RectD region{};
    if (!regionOfDefinition(effect, clip, time, region)) continue;
    const double corners[] = {region.x1, region.y1, region.x2, region.y2};
    std::snprintf(property, sizeof property, "%s%s", ImageClipPropRoiPrefix, clip);
    suites.property->propSetDoubleN(outArgs, property, 4, corners);
  }
  return StatOK;
}

Status isIdentity(ImageEffectHandle effect, PropertySetHandle inArgs, PropertySetHandle outArgs) {
  if (inArgs == nullptr || outArgs == nullptr) return StatErrBadHandle;
  const Time time = timeOf(inArgs);
  double value = 0.0;
  if (!readProgress(effect, time, value)) return StatReplyDefault;
  // The same value the render draws with, so that both agree on the end points.
  const float progress = ds::progressForCore(value);
  const char* clip = nullptr;
  if (progress <= 0.0f) clip = TransitionSourceFromClipName;
  if (progress >= 1.0f) clip = TransitionSourceToClipName;
  if (clip == nullptr) return StatReplyDefault;
  setString(outArgs, PropName, clip);
  setDouble(outArgs, PropTime, time);
  return StatOK;
}

// ---- Render -------------------------------------------------------------------------------------
// An image fetched from the host, released on every way out of the render.
class FetchedImage {
 public:
  FetchedImage(ImageEffectHandle effect, const char* clipName, Time time) {
    clip_ = clipNamed(effect, clipName);
    if (clip_ != nullptr && suites.effect->clipGetImage(clip_, time, nullptr, &image_) != StatOK) {
      image_ = nullptr;
    }
  }
  ~FetchedImage() {
    if (image_ != nullptr) suites.effect->clipReleaseImage(image_);
  }
  FetchedImage(const FetchedImage&) = delete;
  FetchedImage& operator=(const FetchedImage&) = delete;

  // The image as the host describes it; no data where there is no image.
  ImageDescription description() const {
    ImageDescription image;
    PropertySetHandle clipSet = nullptr;
    if (clip_ != nullptr && suites.effect->clipGetPropertySet(clip_, &clipSet) == StatOK) {
      image.clipDepth = stringOf(clipSet, ImageEffectPropPixelDepth);
      image.clipComponents = stringOf(clipSet, ImageEffectPropComponents);
    }
    if (image_ == nullptr) return image;
    int bounds[4] = {};
    if (suites.property->propGetPointer(image_, ImagePropData, 0, &image.data) != StatOK ||
        suites.property->propGetIntN(image_, ImagePropBounds, 4, bounds) != StatOK ||
        suites.property->propGetInt(image_, ImagePropRowBytes, 0, &image.rowBytes) != StatOK) {
      image.data = nullptr;
      return image;
    }
    image.bounds = {bounds[0], bounds[1], bounds[2], bounds[3]};
    image.depth = stringOf(image_, ImageEffectPropPixelDepth);
    image.components = stringOf(image_, ImageEffectPropComponents);
    return image;
  }

 private:
  ImageClipHandle clip_ = nullptr;
  PropertySetHandle image_ = nullptr;
};

// What the parameters hold at `time`; false when the host gives no value.
bool readParameters(ImageEffectHandle effect, Time time, RenderRequest& request) {
  int reverse = 0;
  if (!readProgress(effect, time, request.progress) ||
      !readInt(effect, ds::CornerParameter.name, time, request.corner) ||
      !readInt(effect, ds::ReverseParameter.name, time, reverse)) {
    return false;
  }
  request.reverse = reverse != 0;
  return true;
}

// Set on a thread while it draws bands of a render: a render it starts there (a host calling back
// into the door) stays on it.
thread_local bool drawingBands = false;

// The host's threads this render may use: 1 without the multithread suite, on an error, on a
// thread the host spawned (its pool is busy with us already) or inside another render's band.
uint32_t threadsOffered() {
  const MultiThreadSuiteV1* threads = suites.multiThread.get();
  if (drawingBands || threads == nullptr || threads->multiThread == nullptr ||
      threads->multiThreadNumCPUs == nullptr) {
    return 1;
  }
  if (threads->multiThreadIsSpawnedThread != nullptr && threads->multiThreadIsSpawnedThread()) {
    return 1;
  }
  unsigned int count = 0;
  if (threads->multiThreadNumCPUs(&count) != StatOK || count == 0) return 1;
  return count;
}

void drawBandsOnHostThread(unsigned int, unsigned int, void* render) {
  drawingBands = true;
  static_cast<BandedRender*>(render)->drawUnclaimedBands();
  drawingBands = false;
}

// The call in bands of rows on the host's threads; whatever bands the host did not run (it
// failed to launch them, or ran fewer) are drawn here. True when every band was drawn.
bool drawOnHostThreads(const ds::TransitionCall& call, bool outputOverSource) {
  const uint32_t threads = outputOverSource ? 1 : std::min(threadsOffered(), MaxThreads);
  if (threads == 1) return ds::renderTransition(call) >= 0;
  const uint32_t bands = bandCountFor(drawnWindowOf(call), threads * BandsPerThread);
  if (bands == 1) return ds::renderTransition(call) >= 0;
  BandedRender render(call, bands);
  // Its answer says nothing the bands do not: finish draws what no thread ran.
  suites.multiThread->multiThread(drawBandsOnHostThread, std::min(threads, bands), &render);
  return render.finish();
}

Status render(ImageEffectHandle effect, PropertySetHandle inArgs) {
  if (inArgs == nullptr) return StatErrBadHandle;
  const Time time = timeOf(inArgs);
  RenderRequest request;
  int window[4] = {};
  if (suites.property->propGetIntN(inArgs, ImageEffectPropRenderWindow, 4, window) != StatOK) {
    return StatErrBadHandle;
  }
  request.renderWindow = {window[0], window[1], window[2], window[3]};
  if (!readParameters(effect, time, request)) {
    reportRefusal(effect, Refusal::NoParameterValue);
    return refusalStatus(Refusal::NoParameterValue);
  }

  const FetchedImage from(effect, TransitionSourceFromClipName, time);
  const FetchedImage to(effect, TransitionSourceToClipName, time);
  const FetchedImage output(effect, OutputClipName, time);
  request.sourceFrom = from.description();
  request.sourceTo = to.description();
  request.output = output.description();

  const ImageCall decoded = decodeImageCall(request);
  if (decoded.refusal != Refusal::None) {
    reportRefusal(effect, decoded.refusal);
    return refusalStatus(decoded.refusal);
  }
  if (decoded.call && !drawOnHostThreads(*decoded.call, decoded.outputOverSource)) {
    // Only a call whose rows would leave the address space gets here.
    reportRefusal(effect, Refusal::BadBounds);
    return StatErrImageFormat;
  }
  return StatOK;
}

// ---- The host's calls ---------------------------------------------------------------------------
void setHost(Host* host) {
  fetchedSuites = {};
  if (host == nullptr || host->fetchSuite == nullptr) return;
  auto fetch = [host](const char* name) { return host->fetchSuite(host->host, name, 1); };
  fetchedSuites.property = static_cast<const PropertySuiteV1*>(fetch(PropertySuiteName));
  fetchedSuites.effect = static_cast<const ImageEffectSuiteV1*>(fetch(ImageEffectSuiteName));
  fetchedSuites.parameter = static_cast<const ParameterSuiteV1*>(fetch(ParameterSuiteName));
  fetchedSuites.message = static_cast<const MessageSuiteV1*>(fetch(MessageSuiteName));
  fetchedSuites.multiThread = static_cast<const MultiThreadSuiteV1*>(fetch(MultiThreadSuiteName));
}

Status load() {
  const char* missing = fetchedSuites.property == nullptr    ? PropertySuiteName
                        : fetchedSuites.effect == nullptr    ? ImageEffectSuiteName
                        : fetchedSuites.parameter == nullptr ? ParameterSuiteName
                                                             : nullptr;
  if (missing != nullptr) {
    // Hosts say little when a plug-in refuses to load; this line is how a user finds out why.
    std::fprintf(stderr, "DiagonalStretch.ofx: not loaded: the host gives no %s version 1\n",
                 missing);
    return StatErrMissingHostFeature;
  }
  suites.property.set(fetchedSuites.property);
  suites.effect.set(fetchedSuites.effect);
  suites.parameter.set(fetchedSuites.parameter);
  suites.message.set(fetchedSuites.message);
  suites.multiThread.set(fetchedSuites.multiThread);
  loaded.store(true, std::memory_order_release);
  return StatOK;
}

Status mainEntry(const char* action, const void* handle, PropertySetHandle inArgs,
                 PropertySetHandle outArgs) {
  if (action == nullptr) return StatErrBadHandle;
  if (std::strcmp(action, ActionLoad) == 0) return load();
  if (std::strcmp(action, ActionUnload) == 0) {
    loaded.store(false, std::memory_order_release);
    return StatOK;
  }
  // Every other action needs a loaded plug-in and an effect.
  if (!loaded.load(std::memory_order_acquire)) return StatFailed;
  ImageEffectHandle effect = effectFrom(handle);
  if (effect == nullptr) return StatErrBadHandle;
  if (std::strcmp(action, ActionDescribe) == 0) return describe(effect);
  if (std::strcmp(action, ImageEffectActionDescribeInContext) == 0) {
    return describeInContext(effect, inArgs);
  }
  if (std::strcmp(action, ActionCreateInstance) == 0) return createInstance(effect);
  if (std::strcmp(action, ActionDestroyInstance) == 0) return destroyInstance(effect);
  if (std::strcmp(action, ImageEffectActionGetClipPreferences) == 0) {
    return clipPreferences(effect, outArgs);
  }
  if (std::strcmp(action, ImageEffectActionGetRegionOfDefinition) == 0) {
    return getRegionOfDefinition(effect, inArgs, outArgs);
  }
  if (std::strcmp(action, ImageEffectActionGetRegionsOfInterest) == 0) {
    return getRegionsOfInterest(effect, inArgs, outArgs);
  }
  if (std::strcmp(action, ImageEffectActionIsIdentity) == 0) {
    return isIdentity(effect, inArgs, outArgs);
  }
  if (std::strcmp(action, ImageEffectActionRender) == 0) return render(effect, inArgs);
  return StatReplyDefault;
}

Plugin plugin = {ImageEffectPluginApi,
                 ImageEffectPluginApiVersion,
                 PluginIdentifier,
                 DS_OFX_VERSION_MAJOR,
                 DS_OFX_VERSION_MINOR,
                 setHost,
                 mainEntry};

}  // namespace

DS_OFX_EXPORT int OfxGetNumberOfPlugins(void) { return 1; }

DS_OFX_EXPORT Plugin* OfxGetPlugin(int nth) { return nth == 0 ? &plugin : nullptr; }
