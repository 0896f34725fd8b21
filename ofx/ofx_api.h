// The part of the OpenFX image-effect C API that the door and our test host speak, declared from
// the API's public documentation: the handles, the plug-in record and the two exported routines,
// the suites by their documented layout, and the action, property and value names. A suite is a
// table of function pointers that the host fills in its own order, so each member below stands
// exactly where the documentation puts it, including the members nobody here calls.
#pragma once

#include <cstddef>

namespace ds::ofx {

extern "C" {

// ---- Handles and plain types --------------------------------------------------------------------
struct OpaquePropertySet;
// These structs are declared and never defined here, so a handle can only be stored, compared and
// passed back to the host. Giving each its own type makes the compiler reject a clip handle where
// a parameter handle belongs.
struct OpaqueImageEffect;
struct OpaqueImageClip;
struct OpaqueParamSet;
struct OpaqueParam;
struct OpaqueImageMemory;
struct OpaqueMutex;
using PropertySetHandle = OpaquePropertySet*;
using ImageEffectHandle = OpaqueImageEffect*;
using ImageClipHandle = OpaqueImageClip*;
using ParamSetHandle = OpaqueParamSet*;
using ParamHandle = OpaqueParam*;
using ImageMemoryHandle = OpaqueImageMemory*;
using MutexHandle = OpaqueMutex*;

using Status = int;
using Time = double;

// The door fills this by position from the host's four ints, so the members must stay in the order
// x1, y1, x2, y2. Width is x2 - x1: {960, 0, 1920, 540} is 960 columns by 540 rows, and x1 == x2
// holds no pixel.
struct RectI {
  int x1, y1, x2, y2;  // x2 and y2 lie one past the last pixel
};
// Regions of definition and of interest travel in this form, in OpenFX's canonical coordinates and
// not in pixels. At a render scale of 0.5, with square pixels, a region 1920 wide is 960 pixels
// wide.
struct RectD {
  double x1, y1, x2, y2;
};
struct PointD {
  double x, y;
};
struct RangeD {
  double min, max;
};

// ---- The host and the plug-in record ------------------------------------------------------------
struct Host {
  // The host's own property set; setHost gives it back as the first argument of fetchSuite.
  PropertySetHandle host;
  // The table comes back untyped, and nothing checks the cast that follows. The name, the version
  // and the struct it is cast to must therefore agree: setHost asks for version 1 throughout, to
  // match the V1 structs below. A null answer is kept as it is and judged later, in load.
  const void* (*fetchSuite)(PropertySetHandle host, const char* suiteName, int suiteVersion);
};

using PluginEntryPoint = Status(const char* action, const void* handle, PropertySetHandle inArgs,
                                PropertySetHandle outArgs);

// The host reads this record through the pointer from OfxGetPlugin, so the object must outlive
// that call; the door's is a global. Its initializer goes by position, so the member order fixes
// both the binary layout and which value lands where.
struct Plugin {
  const char* pluginApi;
  int apiVersion;
  const char* pluginIdentifier;
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  // Comes before the load action: it stores the suites that load then checks and publishes to the
  // other actions.
  void (*setHost)(Host* host);
  // One routine takes every action and tells them apart by comparing the action string, not the
  // pointer, since the host passes its own copy of the text.
  PluginEntryPoint* mainEntry;
};

// The two routines a host looks up in the binary.
using GetNumberOfPluginsFunction = int();
using GetPluginFunction = Plugin*(int nth);

// ---- Suites -------------------------------------------------------------------------------------
struct PropertySuiteV1 {
  // The host keeps only the pointer value. What the door stores under PropInstanceData stays the
  // door's to delete, which destroyInstance does before writing null over it.
  Status (*propSetPointer)(PropertySetHandle properties, const char* property, int index,
                           void* value);
  // The index stands before the value here, but last in the door's setString, where it defaults to
  // 0. A property with several values is filled one index at a time: the clip components go in as
  // RGBA at 0, RGB at 1 and alpha at 2.
  Status (*propSetString)(PropertySetHandle properties, const char* property, int index,
                          const char* value);
  Status (*propSetDouble)(PropertySetHandle properties, const char* property, int index,
                          double value);
  Status (*propSetInt)(PropertySetHandle properties, const char* property, int index, int value);
  Status (*propSetPointerN)(PropertySetHandle properties, const char* property, int count,
                            void* const* value);
  Status (*propSetStringN)(PropertySetHandle properties, const char* property, int count,
                           const char* const* value);
  // Writes `count` values in one call. The door sends rectangles this way, with a count of 4 in
  // the order x1, y1, x2, y2.
  Status (*propSetDoubleN)(PropertySetHandle properties, const char* property, int count,
                           const double* value);
  Status (*propSetIntN)(PropertySetHandle properties, const char* property, int count,
                        const int* value);
  Status (*propGetPointer)(PropertySetHandle properties, const char* property, int index,
                           void** value);
  // The text handed back belongs to the host, despite the non-const char**. The door takes it as
  // const char* and never frees it.
  Status (*propGetString)(PropertySetHandle properties, const char* property, int index,
                          char** value);
  Status (*propGetDouble)(PropertySetHandle properties, const char* property, int index,
                          double* value);
  Status (*propGetInt)(PropertySetHandle properties, const char* property, int index, int* value);
  Status (*propGetPointerN)(PropertySetHandle properties, const char* property, int count,
                            void** value);
  Status (*propGetStringN)(PropertySetHandle properties, const char* property, int count,
                           char** value);
  Status (*propGetDoubleN)(PropertySetHandle properties, const char* property, int count,
                           double* value);
  // Reads an image's bounds and the render window, four ints at a time. If the bounds fail, the
  // image counts as having no data; if the window fails, the render ends with StatErrBadHandle.
  Status (*propGetIntN)(PropertySetHandle properties, const char* property, int count, int* value);
  Status (*propReset)(PropertySetHandle properties, const char* property);
  Status (*propGetDimension)(PropertySetHandle properties, const char* property, int* count);
};

struct ImageEffectSuiteV1 {
  // The only way from an effect handle to its context and instance data, so inTransitionContext,
  // instanceOf and createInstance all start here.
  Status (*getPropertySet)(ImageEffectHandle imageEffect, PropertySetHandle* propHandle);
  Status (*getParamSet)(ImageEffectHandle imageEffect, ParamSetHandle* paramSet);
  Status (*clipDefine)(ImageEffectHandle imageEffect, const char* name,
                       PropertySetHandle* propertySet);
  // The door passes null for propertySet because it wants the clip alone, and asks
  // clipGetPropertySet when it needs the properties.
  Status (*clipGetHandle)(ImageEffectHandle imageEffect, const char* name, ImageClipHandle* clip,
                          PropertySetHandle* propertySet);
  Status (*clipGetPropertySet)(ImageClipHandle clip, PropertySetHandle* propHandle);
  // The image arrives as a property set that holds its pixel pointer, bounds and row step. A null
  // region leaves the area to the host. Each successful fetch must be paired with one
  // clipReleaseImage, which FetchedImage's destructor sees to.
  Status (*clipGetImage)(ImageClipHandle clip, Time time, const RectD* region,
                         PropertySetHandle* imageHandle);
  // The pixels may be gone after this call, so render keeps its three FetchedImage objects alive
  // until the drawing is done. They are released in reverse order: output, SourceTo, SourceFrom.
  Status (*clipReleaseImage)(PropertySetHandle imageHandle);
  Status (*clipGetRegionOfDefinition)(ImageClipHandle clip, Time time, RectD* bounds);
  // Answers a truth value and not a Status: nonzero means stop. Comparing it with StatOK, which is
  // 0, would read it backwards.
  int (*abort)(ImageEffectHandle imageEffect);
  Status (*imageMemoryAlloc)(ImageEffectHandle instanceHandle, size_t nBytes,
                             ImageMemoryHandle* memoryHandle);
  Status (*imageMemoryFree)(ImageMemoryHandle memoryHandle);
  Status (*imageMemoryLock)(ImageMemoryHandle memoryHandle, void** returnedPtr);
  Status (*imageMemoryUnlock)(ImageMemoryHandle memoryHandle);
};

// The value routines are variadic: a double parameter's value travels as double (or double* to
// read it), a boolean's and a choice's as int (int*).
struct ParameterSuiteV1 {
  // Type and name are both strings, and the property set that comes back takes the label, range
  // and default. describeInContext defines the page last, because by then it has gathered the
  // names of the page's children.
  Status (*paramDefine)(ParamSetHandle paramSet, const char* paramType, const char* name,
                        PropertySetHandle* propertySet);
  Status (*paramGetHandle)(ParamSetHandle paramSet, const char* name, ParamHandle* param,
                           PropertySetHandle* propertySet);
  Status (*paramSetGetPropertySet)(ParamSetHandle paramSet, PropertySetHandle* propHandle);
  Status (*paramGetPropertySet)(ParamHandle param, PropertySetHandle* propHandle);
  Status (*paramGetValue)(ParamHandle paramHandle, ...);
  // The compiler cannot check what follows `time`. The pointer must match the parameter's type: a
  // double* given for a choice would get only an int's bytes written into it, and an int* given
  // for a double would be written past its end. Hence the separate readProgress and readInt.
  Status (*paramGetValueAtTime)(ParamHandle paramHandle, Time time, ...);
  Status (*paramGetDerivative)(ParamHandle paramHandle, Time time, ...);
  Status (*paramGetIntegral)(ParamHandle paramHandle, Time time1, Time time2, ...);
  Status (*paramSetValue)(ParamHandle paramHandle, ...);
  Status (*paramSetValueAtTime)(ParamHandle paramHandle, Time time, ...);
  Status (*paramGetNumKeys)(ParamHandle paramHandle, unsigned int* numberOfKeys);
  Status (*paramGetKeyTime)(ParamHandle paramHandle, unsigned int nthKey, Time* time);
  Status (*paramGetKeyIndex)(ParamHandle paramHandle, Time time, int direction, int* index);
  Status (*paramDeleteKey)(ParamHandle paramHandle, Time time);
  Status (*paramDeleteAllKeys)(ParamHandle paramHandle);
  // The destination comes first, then the source.
  Status (*paramCopy)(ParamHandle paramTo, ParamHandle paramFrom, Time dstOffset,
                      const RangeD* frameRange);
  Status (*paramEditBegin)(ParamSetHandle paramSet, const char* name);
  Status (*paramEditEnd)(ParamSetHandle paramSet);
};

struct MemorySuiteV1 {
  Status (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
  Status (*memoryFree)(void* allocatedData);
};

using ThreadFunctionV1 = void(unsigned int threadIndex, unsigned int threadMax, void* customArg);

struct MultiThreadSuiteV1 {
  // Returns only after every thread it launched has finished. drawOnHostThreads depends on that,
  // since the BandedRender it passes as customArg lives on its own stack. It asks for no more
  // threads than there are bands: 16 threads and 6 bands make 6.
  Status (*multiThread)(ThreadFunctionV1 func, unsigned int nThreads, void* customArg);
  // An error or a count of 0 is taken as one thread by threadsOffered.
  Status (*multiThreadNumCPUs)(unsigned int* nCPUs);
  Status (*multiThreadIndex)(unsigned int* threadIndex);
  // A truth value, not a Status. Work must not be spread again from a thread the host spawned, so
  // threadsOffered answers 1 when this is nonzero.
  int (*multiThreadIsSpawnedThread)(void);
  Status (*mutexCreate)(MutexHandle* mutex, int lockCount);
  // The const applies to the handle itself and not to the mutex behind it, so it does not change
  // the function's type.
  Status (*mutexDestroy)(const MutexHandle mutex);
  Status (*mutexLock)(const MutexHandle mutex);
  Status (*mutexUnLock)(const MutexHandle mutex);
  Status (*mutexTryLock)(const MutexHandle mutex);
};

struct MessageSuiteV1 {
  // `format` works as in printf. The door passes "%s" and its finished text as the argument, so a
  // percent sign in that text is printed and not interpreted. Any answer but StatOK sends the text
  // to standard error instead.
  Status (*message)(void* handle, const char* messageType, const char* messageId,
                    const char* format, ...);
};

}  // extern "C"

// ---- Status codes -------------------------------------------------------------------------------
inline constexpr Status StatOK = 0;
// Also the answer to every action but load and unload while the plug-in is not loaded.
inline constexpr Status StatFailed = 1;
inline constexpr Status StatErrFatal = 2;
inline constexpr Status StatErrUnknown = 3;
// Given by load when one of the three required suites is absent, and by describeInContext for a
// context other than Transition and General.
inline constexpr Status StatErrMissingHostFeature = 4;
inline constexpr Status StatErrUnsupported = 5;
inline constexpr Status StatErrExists = 6;
inline constexpr Status StatErrFormat = 7;
inline constexpr Status StatErrMemory = 8;
// Given for a null action or effect handle, and for argument sets an action cannot do without.
inline constexpr Status StatErrBadHandle = 9;
inline constexpr Status StatErrBadIndex = 10;
inline constexpr Status StatErrValue = 11;
inline constexpr Status StatReplyYes = 12;
inline constexpr Status StatReplyNo = 13;
// Hands the decision back to the host. isIdentity gives it when progress lies strictly between 0
// and 1, for neither source can then stand in for the output.
inline constexpr Status StatReplyDefault = 14;
// Stands apart from the run of 0 to 14 above, so the codes cannot serve as indices into a table.
inline constexpr Status StatErrImageFormat = 1000;

// ---- Names --------------------------------------------------------------------------------------
inline constexpr char ImageEffectPluginApi[] = "OfxImageEffectPluginAPI";
inline constexpr int ImageEffectPluginApiVersion = 1;

// load insists on the property, image effect and parameter suites; the message and multithread
// suites may be null.
inline constexpr char PropertySuiteName[] = "OfxPropertySuite";
inline constexpr char ImageEffectSuiteName[] = "OfxImageEffectSuite";
inline constexpr char ParameterSuiteName[] = "OfxParameterSuite";
inline constexpr char MemorySuiteName[] = "OfxMemorySuite";
inline constexpr char MultiThreadSuiteName[] = "OfxMultiThreadSuite";
inline constexpr char MessageSuiteName[] = "OfxMessageSuite";

// Actions.
inline constexpr char ActionLoad[] = "OfxActionLoad";
// Handled ahead of the loaded check, like load, so a second unload still answers StatOK.
inline constexpr char ActionUnload[] = "OfxActionUnload";
inline constexpr char ActionDescribe[] = "OfxActionDescribe";
inline constexpr char ActionCreateInstance[] = "OfxActionCreateInstance";
inline constexpr char ActionDestroyInstance[] = "OfxActionDestroyInstance";
// This name and the four after it match no branch of mainEntry, so on a loaded plug-in with an
// effect handle they end in StatReplyDefault.
inline constexpr char ActionPurgeCaches[] = "OfxActionPurgeCaches";
inline constexpr char ActionSyncPrivateData[] = "OfxActionSyncPrivateData";
inline constexpr char ActionInstanceChanged[] = "OfxActionInstanceChanged";
inline constexpr char ActionBeginInstanceChanged[] = "OfxActionBeginInstanceChanged";
inline constexpr char ActionEndInstanceChanged[] = "OfxActionEndInstanceChanged";
inline constexpr char ImageEffectActionDescribeInContext[] =
    "OfxImageEffectActionDescribeInContext";
// The output takes SourceFrom's region; without one the host's default stands.
inline constexpr char ImageEffectActionGetRegionOfDefinition[] =
    "OfxImageEffectActionGetRegionOfDefinition";
inline constexpr char ImageEffectActionGetRegionsOfInterest[] =
    "OfxImageEffectActionGetRegionsOfInterest";
inline constexpr char ImageEffectActionGetTimeDomain[] = "OfxImageEffectActionGetTimeDomain";
inline constexpr char ImageEffectActionGetFramesNeeded[] = "OfxImageEffectActionGetFramesNeeded";
inline constexpr char ImageEffectActionGetClipPreferences[] =
    "OfxImageEffectActionGetClipPreferences";
// At progress 0 or below the door names SourceFrom, at 1 or above SourceTo, and the host can then
// use that clip's frame without a render.
inline constexpr char ImageEffectActionIsIdentity[] = "OfxImageEffectActionIsIdentity";
inline constexpr char ImageEffectActionRender[] = "OfxImageEffectActionRender";
inline constexpr char ImageEffectActionBeginSequenceRender[] =
    "OfxImageEffectActionBeginSequenceRender";
inline constexpr char ImageEffectActionEndSequenceRender[] =
    "OfxImageEffectActionEndSequenceRender";

// Generic properties.
inline constexpr char PropType[] = "OfxPropType";
// In isIdentity's outArgs this carries the name of the clip to pass through, not the effect's own
// name.
inline constexpr char PropName[] = "OfxPropName";
inline constexpr char PropLabel[] = "OfxPropLabel";
inline constexpr char PropShortLabel[] = "OfxPropShortLabel";
inline constexpr char PropLongLabel[] = "OfxPropLongLabel";
// Read from inArgs by the region, identity and render actions. isIdentity also writes it to
// outArgs, to say at which time the named clip is to be taken.
inline constexpr char PropTime[] = "OfxPropTime";
// Holds the door's Instance pointer. A host may copy it along with other properties, so
// createInstance looks it up in liveInstances before it trusts it.
inline constexpr char PropInstanceData[] = "OfxPropInstanceData";
inline constexpr char PropPluginDescription[] = "OfxPropPluginDescription";
// Takes several ints: the major version at index 0 and the minor at index 1.
inline constexpr char PropVersion[] = "OfxPropVersion";
inline constexpr char PropVersionLabel[] = "OfxPropVersionLabel";
inline constexpr char PropApiVersion[] = "OfxPropAPIVersion";
inline constexpr char PluginPropFilePath[] = "OfxPluginPropFilePath";

// The image effect's description.
inline constexpr char ImageEffectPluginPropGrouping[] = "OfxImageEffectPluginPropGrouping";
inline constexpr char ImageEffectPropSupportedContexts[] = "OfxImageEffectPropSupportedContexts";
inline constexpr char ImageEffectPropSupportedPixelDepths[] =
    "OfxImageEffectPropSupportedPixelDepths";
inline constexpr char ImageEffectPropSupportedComponents[] =
    "OfxImageEffectPropSupportedComponents";
inline constexpr char ImageEffectPluginPropSingleInstance[] =
    "OfxImageEffectPluginPropSingleInstance";
inline constexpr char ImageEffectPluginRenderThreadSafety[] =
    "OfxImageEffectPluginRenderThreadSafety";
inline constexpr char ImageEffectRenderUnsafe[] = "OfxImageEffectRenderUnsafe";
inline constexpr char ImageEffectRenderInstanceSafe[] = "OfxImageEffectRenderInstanceSafe";
// Lets the host render one instance on several threads at once, so whatever an Instance holds must
// bear concurrent use. Its refusal bits are set with one atomic fetch_or for that reason.
inline constexpr char ImageEffectRenderFullySafe[] = "OfxImageEffectRenderFullySafe";
inline constexpr char ImageEffectPluginPropHostFrameThreading[] =
    "OfxImageEffectPluginPropHostFrameThreading";
inline constexpr char ImageEffectPropSupportsMultiResolution[] =
    "OfxImageEffectPropSupportsMultiResolution";
// Set on the effect and again on each clip. With tiles allowed, an image's bounds may start
// anywhere, so (0, 0) cannot be assumed to be its first pixel.
inline constexpr char ImageEffectPropSupportsTiles[] = "OfxImageEffectPropSupportsTiles";
inline constexpr char ImageEffectPropTemporalClipAccess[] = "OfxImageEffectPropTemporalClipAccess";
inline constexpr char ImageEffectPluginPropFieldRenderTwiceAlways[] =
    "OfxImageEffectPluginPropFieldRenderTwiceAlways";
inline constexpr char ImageEffectPropSupportsMultipleClipDepths[] =
    "OfxImageEffectPropSupportsMultipleClipDepths";
inline constexpr char ImageEffectPropSupportsMultipleClipPars[] =
    "OfxImageEffectPropSupportsMultipleClipPARs";

// Contexts and their clip and parameter names.
inline constexpr char ImageEffectPropContext[] = "OfxImageEffectPropContext";
inline constexpr char ImageEffectContextFilter[] = "OfxImageEffectContextFilter";
inline constexpr char ImageEffectContextGeneral[] = "OfxImageEffectContextGeneral";
inline constexpr char ImageEffectContextTransition[] = "OfxImageEffectContextTransition";
inline constexpr char OutputClipName[] = "Output";
inline constexpr char SimpleSourceClipName[] = "Source";
inline constexpr char TransitionSourceFromClipName[] = "SourceFrom";
inline constexpr char TransitionSourceToClipName[] = "SourceTo";
// The host moves this one from 0 to 1 itself. readProgress asks for it only in the Transition
// context and for ProgressParameter's name otherwise.
inline constexpr char TransitionParamName[] = "Transition";

// Clips.
inline constexpr char ImageClipPropOptional[] = "OfxImageClipPropOptional";
inline constexpr char ImageClipPropIsMask[] = "OfxImageClipPropIsMask";
inline constexpr char ImageClipPropConnected[] = "OfxImageClipPropConnected";
inline constexpr char ImageClipPropFieldExtraction[] = "OfxImageClipPropFieldExtraction";
inline constexpr char ImageClipPropContinuousSamples[] = "OfxImageClipPropContinuousSamples";
// The components before the host converts them to the clip preferences. clipPreferences reads this
// first, since the mapped value may already reflect an earlier answer of its own.
inline constexpr char ImageClipPropUnmappedComponents[] = "OfxImageClipPropUnmappedComponents";
inline constexpr char ImageClipPropUnmappedPixelDepth[] = "OfxImageClipPropUnmappedPixelDepth";
inline constexpr char ImageFieldNone[] = "OfxFieldNone";
inline constexpr char ImageFieldBoth[] = "OfxFieldBoth";
inline constexpr char ImageFieldLower[] = "OfxFieldLower";
inline constexpr char ImageFieldUpper[] = "OfxFieldUpper";
inline constexpr char ImageFieldSingle[] = "OfxFieldSingle";
inline constexpr char ImageFieldDoubled[] = "OfxFieldDoubled";
// Clip preferences are set per clip, the clip's name appended to these.
inline constexpr char ImageClipPropComponentsPrefix[] = "OfxImageClipPropComponents_";
// The door sets no depth preference, only components, which leaves the depth to the host.
inline constexpr char ImageClipPropDepthPrefix[] = "OfxImageClipPropDepth_";
inline constexpr char ImageClipPropParPrefix[] = "OfxImageClipPropPAR_";
// The full name is built for each clip: SourceFrom gives OfxImageClipPropRoI_SourceFrom, 30
// characters, well inside the 64-byte buffer. A much longer clip name would be cut short by
// snprintf and match no property.
inline constexpr char ImageClipPropRoiPrefix[] = "OfxImageClipPropRoI_";

// Pixels.
inline constexpr char ImageEffectPropPixelDepth[] = "OfxImageEffectPropPixelDepth";
inline constexpr char BitDepthNone[] = "OfxBitDepthNone";
inline constexpr char BitDepthByte[] = "OfxBitDepthByte";
// Short and half both take 2 bytes a channel, one as an integer and the other as floating point,
// so the size alone cannot tell them apart.
inline constexpr char BitDepthShort[] = "OfxBitDepthShort";
inline constexpr char BitDepthHalf[] = "OfxBitDepthHalf";
inline constexpr char BitDepthFloat[] = "OfxBitDepthFloat";
inline constexpr char ImageEffectPropComponents[] = "OfxImageEffectPropComponents";
inline constexpr char ImageComponentNone[] = "OfxImageComponentNone";
// Four channels: 4 bytes a pixel at byte depth, 16 at float. clipPreferences also falls back to it
// when SourceFrom's components are missing or not among the door's three.
inline constexpr char ImageComponentRgba[] = "OfxImageComponentRGBA";
inline constexpr char ImageComponentRgb[] = "OfxImageComponentRGB";
inline constexpr char ImageComponentAlpha[] = "OfxImageComponentAlpha";
inline constexpr char ImageEffectPropPreMultiplication[] = "OfxImageEffectPropPreMultiplication";
inline constexpr char ImageOpaque[] = "OfxImageOpaque";
inline constexpr char ImagePreMultiplied[] = "OfxImageAlphaPremultiplied";
inline constexpr char ImageUnPreMultiplied[] = "OfxImageAlphaUnPremultiplied";

// Images.
inline constexpr char ImagePropData[] = "OfxImagePropData";
inline constexpr char ImagePropBounds[] = "OfxImagePropBounds";
inline constexpr char ImagePropRegionOfDefinition[] = "OfxImagePropRegionOfDefinition";
// A signed step in bytes, not pixels. With bounds.y1 = 100, row 103 starts at data + 3 * rowBytes.
inline constexpr char ImagePropRowBytes[] = "OfxImagePropRowBytes";
inline constexpr char ImagePropField[] = "OfxImagePropField";
inline constexpr char ImagePropUniqueIdentifier[] = "OfxImagePropUniqueIdentifier";
inline constexpr char ImagePropPixelAspectRatio[] = "OfxImagePropPixelAspectRatio";

// Render and identity arguments.
inline constexpr char ImageEffectPropRenderScale[] = "OfxImageEffectPropRenderScale";
// Four ints in pixels, whereas the region of definition is four doubles in canonical coordinates.
inline constexpr char ImageEffectPropRenderWindow[] = "OfxImageEffectPropRenderWindow";
inline constexpr char ImageEffectPropFieldToRender[] = "OfxImageEffectPropFieldToRender";
inline constexpr char ImageEffectPropRegionOfDefinition[] = "OfxImageEffectPropRegionOfDefinition";
inline constexpr char ImageEffectPropFrameRange[] = "OfxImageEffectPropFrameRange";
inline constexpr char ImageEffectFrameVarying[] = "OfxImageEffectFrameVarying";
inline constexpr char ImageEffectPropSequentialRenderStatus[] =
    "OfxImageEffectPropSequentialRenderStatus";
inline constexpr char ImageEffectPropInteractiveRenderStatus[] =
    "OfxImageEffectPropInteractiveRenderStatus";

// Parameters.
inline constexpr char ParamTypeDouble[] = "OfxParamTypeDouble";
inline constexpr char ParamTypeBoolean[] = "OfxParamTypeBoolean";
// The value is the zero-based index of the chosen option, not its label.
inline constexpr char ParamTypeChoice[] = "OfxParamTypeChoice";
inline constexpr char ParamTypePage[] = "OfxParamTypePage";
inline constexpr char ParamPropHint[] = "OfxParamPropHint";
inline constexpr char ParamPropScriptName[] = "OfxParamPropScriptName";
inline constexpr char ParamPropParent[] = "OfxParamPropParent";
// Its type follows the parameter's: a double for a double, an int for a choice or a boolean. The
// setter must match, which is why describeInContext casts the declared default for the last two.
inline constexpr char ParamPropDefault[] = "OfxParamPropDefault";
inline constexpr char ParamPropAnimates[] = "OfxParamPropAnimates";
// Min and max bound the value itself, the display pair only the slider. setRange gives both pairs
// the same limits.
inline constexpr char ParamPropMin[] = "OfxParamPropMin";
inline constexpr char ParamPropMax[] = "OfxParamPropMax";
inline constexpr char ParamPropDisplayMin[] = "OfxParamPropDisplayMin";
inline constexpr char ParamPropDisplayMax[] = "OfxParamPropDisplayMax";
inline constexpr char ParamPropIncrement[] = "OfxParamPropIncrement";
inline constexpr char ParamPropDigits[] = "OfxParamPropDigits";
inline constexpr char ParamPropDoubleType[] = "OfxParamPropDoubleType";
inline constexpr char ParamDoubleTypePlain[] = "OfxParamDoubleTypePlain";
// Options go in by index, and that index is the value the host stores. Reordering them would
// change what saved projects mean.
inline constexpr char ParamPropChoiceOption[] = "OfxParamPropChoiceOption";
// Lists children by parameter name from index 0. In the Transition context progress is not among
// them, so the later children move up one place and leave no gap.
inline constexpr char ParamPropPageChild[] = "OfxParamPropPageChild";

// Messages.
inline constexpr char MessageFatal[] = "OfxMessageFatal";
inline constexpr char MessageError[] = "OfxMessageError";
inline constexpr char MessageWarning[] = "OfxMessageWarning";
inline constexpr char MessageMessage[] = "OfxMessageMessage";
inline constexpr char MessageLog[] = "OfxMessageLog";

}  // namespace ds::ofx
