/*
 * Plays the host's side of OpenFX for the tests: it finds the plug-in bundle through
 * OFX_PLUGIN_PATH, loads its binary, hands it the suites and runs its load and describe actions.
 * An OfxInstance then copies a context's descriptor, and its render and isIdentity go to the
 * plug-in's main entry, which calls back through the suites. Handles are the addresses of host
 * objects, so those objects must not move while the plug-in knows them. Memory blocks, messages
 * and the owners of images sit in statics apart from the host, because the plug-in may call the
 * suites while the host is still being built.
 */
#include "tests/ofx/ofx_test_host.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace ds::test {
namespace {

using ofx::Status;

// Setup errors travel as exceptions, so a test can catch them around its first OfxHost::get() and
// show the text.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("OFX host: " + what); }

// Names the host sets that the plug-in's declarations do not carry.
constexpr char PropTypeName[] = "OfxPropType";
constexpr char ParamPropTypeName[] = "OfxParamPropType";
constexpr char HostPropIsBackground[] = "OfxImageEffectHostPropIsBackground";

// ---- Property suite -----------------------------------------------------------------------------

OfxPropertySet* propertiesOf(ofx::PropertySetHandle handle) { return OfxPropertySet::from(handle); }

// A null value is stored like any other pointer; only the set and the name must be given.
Status propSetPointer(ofx::PropertySetHandle set, const char* name, int index, void* value) {
  if (set == nullptr || name == nullptr) return ofx::StatErrBadHandle;
  return propertiesOf(set)->set(name, index, value);
}
Status propSetString(ofx::PropertySetHandle set, const char* name, int index, const char* value) {
  // The value is checked too, because building a std::string from a null pointer is undefined.
  if (set == nullptr || name == nullptr || value == nullptr) return ofx::StatErrBadHandle;
  return propertiesOf(set)->set(name, index, std::string(value));
}
Status propSetDouble(ofx::PropertySetHandle set, const char* name, int index, double value) {
  if (set == nullptr || name == nullptr) return ofx::StatErrBadHandle;
  return propertiesOf(set)->set(name, index, value);
}
Status propSetInt(ofx::PropertySetHandle set, const char* name, int index, int value) {
  if (set == nullptr || name == nullptr) return ofx::StatErrBadHandle;
  return propertiesOf(set)->set(name, index, value);
}

// Converts the whole array before the property set is touched, so a null string in the middle of
// the list leaves the property as it was.
template <typename T>
Status setMany(ofx::PropertySetHandle set, const char* name, int count, const T* values) {
  if (set == nullptr || name == nullptr || values == nullptr) return ofx::StatErrBadHandle;
  // setN reads the first value to learn the type, so an empty list has to be turned away here.
  if (count <= 0) return ofx::StatErrBadIndex;
  std::vector<OfxPropertySet::Value> converted;
  for (int i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, const char*>) {
      if (values[i] == nullptr) return ofx::StatErrBadHandle;
      converted.emplace_back(std::string(values[i]));
    } else {
      converted.emplace_back(values[i]);
    }
  }
  return propertiesOf(set)->setN(name, count, converted.data());
}
Status propSetPointerN(ofx::PropertySetHandle set, const char* name, int count,
                       void* const* values) {
  return setMany<void*>(set, name, count, values);
}
Status propSetStringN(ofx::PropertySetHandle set, const char* name, int count,
                      const char* const* values) {
  return setMany<const char*>(set, name, count, values);
}
Status propSetDoubleN(ofx::PropertySetHandle set, const char* name, int count,
                      const double* values) {
  return setMany<double>(set, name, count, values);
}
Status propSetIntN(ofx::PropertySetHandle set, const char* name, int count, const int* values) {
  return setMany<int>(set, name, count, values);
}

// The type tag and T must agree, since get writes through an untyped pointer: the tag Int goes
// with an int, the tag Pointer with a void*.
template <typename T>
Status getOne(ofx::PropertySetHandle set, const char* name, int index, OfxPropertyType type,
              T* value) {
  if (set == nullptr || name == nullptr || value == nullptr) return ofx::StatErrBadHandle;
  return propertiesOf(set)->get(name, index, type, value);
}
Status propGetPointer(ofx::PropertySetHandle set, const char* name, int index, void** value) {
  return getOne(set, name, index, OfxPropertyType::Pointer, value);
}
Status propGetString(ofx::PropertySetHandle set, const char* name, int index, char** value) {
  return getOne(set, name, index, OfxPropertyType::String, value);
}
Status propGetDouble(ofx::PropertySetHandle set, const char* name, int index, double* value) {
  return getOne(set, name, index, OfxPropertyType::Double, value);
}
Status propGetInt(ofx::PropertySetHandle set, const char* name, int index, int* value) {
  return getOne(set, name, index, OfxPropertyType::Int, value);
}

// Reads value by value and stops at the first failure. Asking for four values of a property that
// has two writes two, then answers StatErrBadIndex. The lock is taken anew for each value, so the
// list is not one snapshot if another thread writes meanwhile.
template <typename T>
Status getMany(ofx::PropertySetHandle set, const char* name, int count, OfxPropertyType type,
               T* values) {
  if (set == nullptr || name == nullptr || values == nullptr) return ofx::StatErrBadHandle;
  for (int i = 0; i < count; ++i) {
    const Status status = propertiesOf(set)->get(name, i, type, &values[i]);
    if (status != ofx::StatOK) return status;
  }
  return ofx::StatOK;
}
Status propGetPointerN(ofx::PropertySetHandle set, const char* name, int count, void** values) {
  return getMany(set, name, count, OfxPropertyType::Pointer, values);
}
Status propGetStringN(ofx::PropertySetHandle set, const char* name, int count, char** values) {
  return getMany(set, name, count, OfxPropertyType::String, values);
}
Status propGetDoubleN(ofx::PropertySetHandle set, const char* name, int count, double* values) {
  return getMany(set, name, count, OfxPropertyType::Double, values);
}
Status propGetIntN(ofx::PropertySetHandle set, const char* name, int count, int* values) {
  return getMany(set, name, count, OfxPropertyType::Int, values);
}
Status propReset(ofx::PropertySetHandle set, const char* name) {
  if (set == nullptr || name == nullptr) return ofx::StatErrBadHandle;
  return propertiesOf(set)->reset(name);
}
Status propGetDimension(ofx::PropertySetHandle set, const char* name, int* count) {
  if (set == nullptr || name == nullptr || count == nullptr) return ofx::StatErrBadHandle;
  return propertiesOf(set)->dimension(name, count);
}

// Filled by position: the order must follow the fields of PropertySuiteV1.
const ofx::PropertySuiteV1 PropertySuite = {
    propSetPointer, propSetString,  propSetDouble,   propSetInt,     propSetPointerN,
    propSetStringN, propSetDoubleN, propSetIntN,     propGetPointer, propGetString,
    propGetDouble,  propGetInt,     propGetPointerN, propGetStringN, propGetDoubleN,
    propGetIntN,    propReset,      propGetDimension};

// ---- Memory: the memory suite's blocks and the image effect suite's image memory ---------------

class MemoryLedger {
 public:
  void add(void* block) {
    const std::lock_guard lock(mutex_);
    blocks_.insert(block);
  }
  // Tells whether the block was known. The caller frees it only on true, so a second free of the
  // same block is answered with an error instead of reaching the heap.
  bool remove(void* block) {
    const std::lock_guard lock(mutex_);
    return blocks_.erase(block) == 1;
  }
  bool holds(void* block) const {
    const std::lock_guard lock(mutex_);
    return blocks_.count(block) == 1;
  }
  // Counts the blocks of both kinds that are not yet freed, which lets a test see whether the
  // plug-in gave back what it took.
  int64_t count() const {
    const std::lock_guard lock(mutex_);
    return static_cast<int64_t>(blocks_.size());
  }

 private:
  mutable std::mutex mutex_;
  std::set<void*> blocks_;
};

// One ledger serves the memory suite and the image memory. Being a function's static, it is made
// at its first use, whichever call comes first.
MemoryLedger& memoryLedger() {
  static MemoryLedger ledger;
  return ledger;
}

// A request for 0 bytes takes 1, since malloc(0) may answer null, which would read as being out of
// memory.
Status memoryAlloc(void*, size_t bytes, void** data) {
  if (data == nullptr) return ofx::StatErrBadHandle;
  *data = std::malloc(std::max<size_t>(bytes, 1));
  if (*data == nullptr) return ofx::StatErrMemory;
  memoryLedger().add(*data);
  return ofx::StatOK;
}

Status memoryFree(void* data) {
  // The block leaves the ledger before it is freed. The other way round, another thread could be
  // given the same address and enter it, and this call would then strike out that new entry.
  if (data == nullptr || !memoryLedger().remove(data)) return ofx::StatErrBadHandle;
  std::free(data);
  return ofx::StatOK;
}

const ofx::MemorySuiteV1 MemorySuite = {memoryAlloc, memoryFree};

// An image memory block. Its handle is the address of this struct, not of the bytes; the plug-in
// gets the bytes from imageMemoryLock.
struct ImageMemory {
  std::vector<uint8_t> bytes;
  std::atomic<int> locks{0};
};

// ---- Image effect suite
// --------------------------------------------------------------------------

// The clip each image property set belongs to, so that clipReleaseImage finds it: from the set's
// making to its clip's end.
class HeldImages {
 public:
  // Entered once when a clip makes a set. The entry stays while the set goes out and comes back,
  // so fetching it again needs no new one.
  void add(OfxPropertySet* image, OfxClip* clip) {
    const std::lock_guard lock(mutex_);
    clips_[image] = clip;
  }
  void remove(OfxPropertySet* image) {
    const std::lock_guard lock(mutex_);
    clips_.erase(image);
  }
  // Null for a set that no clip made, such as an effect's own properties passed as an image by
  // mistake.
  OfxClip* find(OfxPropertySet* image) {
    const std::lock_guard lock(mutex_);
    const auto found = clips_.find(image);
    return found == clips_.end() ? nullptr : found->second;
  }

 private:
  std::mutex mutex_;
  std::map<OfxPropertySet*, OfxClip*> clips_;
};

HeldImages& heldImages() {
  static HeldImages images;
  return images;
}

Status getPropertySet(ofx::ImageEffectHandle effect, ofx::PropertySetHandle* properties) {
  if (effect == nullptr || properties == nullptr) return ofx::StatErrBadHandle;
  *properties = OfxEffect::from(effect)->properties().handle();
  return ofx::StatOK;
}

Status getParamSet(ofx::ImageEffectHandle effect, ofx::ParamSetHandle* params) {
  if (effect == nullptr || params == nullptr) return ofx::StatErrBadHandle;
  *params = OfxEffect::from(effect)->params().handle();
  return ofx::StatOK;
}

// Defining a name again hands out the existing clip's properties along with StatErrExists; the
// clip list stays as it is.
Status clipDefine(ofx::ImageEffectHandle effect, const char* name,
                  ofx::PropertySetHandle* properties) {
  if (effect == nullptr || name == nullptr) return ofx::StatErrBadHandle;
  OfxEffect* owner = OfxEffect::from(effect);
  if (OfxClip* existing = owner->clip(name)) {
    if (properties != nullptr) *properties = existing->properties().handle();
    return ofx::StatErrExists;
  }
  OfxClip* clip = owner->defineClip(name);
  if (properties != nullptr) *properties = clip->properties().handle();
  return ofx::StatOK;
}

// The property set is optional and may be null, while the place for the clip handle is required.
// On an unknown name neither is written.
Status clipGetHandle(ofx::ImageEffectHandle effect, const char* name, ofx::ImageClipHandle* clip,
                     ofx::PropertySetHandle* properties) {
  if (effect == nullptr || name == nullptr || clip == nullptr) return ofx::StatErrBadHandle;
  OfxClip* found = OfxEffect::from(effect)->clip(name);
  if (found == nullptr) return ofx::StatErrUnknown;
  *clip = found->handle();
  if (properties != nullptr) *properties = found->properties().handle();
  return ofx::StatOK;
}

Status clipGetPropertySet(ofx::ImageClipHandle clip, ofx::PropertySetHandle* properties) {
  if (clip == nullptr || properties == nullptr) return ofx::StatErrBadHandle;
  *properties = OfxClip::from(clip)->properties().handle();
  return ofx::StatOK;
}

Status clipGetImage(ofx::ImageClipHandle clip, ofx::Time time, const ofx::RectD*,
                    ofx::PropertySetHandle* image) {
  if (clip == nullptr || image == nullptr) return ofx::StatErrBadHandle;
  return OfxClip::from(clip)->getImage(time, image);
}

// Goes from the set to its clip through heldImages, whose lock is free again before the clip takes
// its own. getImage nests the two with the clip's lock outermost, so holding both here could
// deadlock.
Status clipReleaseImage(ofx::PropertySetHandle image) {
  if (image == nullptr) return ofx::StatErrBadHandle;
  OfxClip* clip = heldImages().find(OfxPropertySet::from(image));
  if (clip == nullptr) return ofx::StatErrBadHandle;
  return clip->releaseImage(image);
}

Status clipGetRegionOfDefinition(ofx::ImageClipHandle clip, ofx::Time, ofx::RectD* bounds) {
  if (clip == nullptr || bounds == nullptr) return ofx::StatErrBadHandle;
  *bounds = OfxClip::from(clip)->regionOfDefinition();
  return ofx::StatOK;
}

// The host has no wish to stop a render, so the plug-in is told to go on.
int abortRender(ofx::ImageEffectHandle) { return 0; }

// The effect handle is not used: the block belongs to no effect and stays in the ledger until
// imageMemoryFree. At least 1 byte is kept, so that a later lock has an address to hand out.
Status imageMemoryAlloc(ofx::ImageEffectHandle, size_t bytes, ofx::ImageMemoryHandle* memory) {
  if (memory == nullptr) return ofx::StatErrBadHandle;
  auto* block = new ImageMemory;
  block->bytes.resize(std::max<size_t>(bytes, 1));
  memoryLedger().add(block);
  *memory = reinterpret_cast<ofx::ImageMemoryHandle>(block);
  return ofx::StatOK;
}

// The ledger is asked before the pointer is followed, so an unknown or already freed handle is
// refused by its address alone.
Status imageMemoryFree(ofx::ImageMemoryHandle memory) {
  auto* block = reinterpret_cast<ImageMemory*>(memory);
  if (block == nullptr || !memoryLedger().remove(block)) return ofx::StatErrBadHandle;
  delete block;
  return ofx::StatOK;
}

// Locking only counts; the bytes do not move, so a second lock gives the same address as the
// first.
Status imageMemoryLock(ofx::ImageMemoryHandle memory, void** data) {
  auto* block = reinterpret_cast<ImageMemory*>(memory);
  if (block == nullptr || data == nullptr || !memoryLedger().holds(block)) {
    return ofx::StatErrBadHandle;
  }
  ++block->locks;
  *data = block->bytes.data();
  return ofx::StatOK;
}

Status imageMemoryUnlock(ofx::ImageMemoryHandle memory) {
  auto* block = reinterpret_cast<ImageMemory*>(memory);
  if (block == nullptr || !memoryLedger().holds(block)) return ofx::StatErrBadHandle;
  // fetch_sub answers the count from before. With one lock it gives 1 and the count falls to 0;
  // with none it gives 0 and the count falls to -1, so it is raised back to 0 and the extra unlock
  // is refused.
  if (block->locks.fetch_sub(1) <= 0) {
    ++block->locks;
    return ofx::StatErrBadHandle;
  }
  return ofx::StatOK;
}

// The order must follow the fields of ImageEffectSuiteV1. imageMemoryFree and imageMemoryUnlock
// have the same signature, so swapping them would compile and free memory on unlock.
const ofx::ImageEffectSuiteV1 ImageEffectSuite = {
    getPropertySet,     getParamSet,      clipDefine,       clipGetHandle,
    clipGetPropertySet, clipGetImage,     clipReleaseImage, clipGetRegionOfDefinition,
    abortRender,        imageMemoryAlloc, imageMemoryFree,  imageMemoryLock,
    imageMemoryUnlock};

// ---- Parameter suite ---------------------------------------------------------------------------

bool isIntParam(const std::string& type) {
  // Booleans, choices and integers all pass through the suite as int, so one stored int_ and one
  // va_arg type serve the three.
  return type == ofx::ParamTypeBoolean || type == ofx::ParamTypeChoice ||
         type == "OfxParamTypeInteger";
}

// An existing name is refused before define is called, which would answer null for it; param is
// therefore not null when its properties are taken. Unlike clipDefine, nothing is handed out for a
// duplicate.
Status paramDefine(ofx::ParamSetHandle set, const char* type, const char* name,
                   ofx::PropertySetHandle* properties) {
  if (set == nullptr || type == nullptr || name == nullptr) return ofx::StatErrBadHandle;
  OfxParamSet* params = OfxParamSet::from(set);
  if (params->find(name) != nullptr) return ofx::StatErrExists;
  OfxParam* param = params->define(name, type);
  if (properties != nullptr) *properties = param->properties().handle();
  return ofx::StatOK;
}

Status paramGetHandle(ofx::ParamSetHandle set, const char* name, ofx::ParamHandle* param,
                      ofx::PropertySetHandle* properties) {
  if (set == nullptr || name == nullptr || param == nullptr) return ofx::StatErrBadHandle;
  OfxParam* found = OfxParamSet::from(set)->find(name);
  if (found == nullptr) return ofx::StatErrUnknown;
  *param = found->handle();
  if (properties != nullptr) *properties = found->properties().handle();
  return ofx::StatOK;
}

Status paramSetGetPropertySet(ofx::ParamSetHandle set, ofx::PropertySetHandle* properties) {
  if (set == nullptr || properties == nullptr) return ofx::StatErrBadHandle;
  *properties = OfxParamSet::from(set)->properties().handle();
  return ofx::StatOK;
}

Status paramGetPropertySet(ofx::ParamHandle param, ofx::PropertySetHandle* properties) {
  if (param == nullptr || properties == nullptr) return ofx::StatErrBadHandle;
  *properties = OfxParam::from(param)->properties().handle();
  return ofx::StatOK;
}

// The value at `time` (none: the current time) through the variadic argument's pointer.
Status readValue(const OfxParam& param, std::optional<double> time, va_list arguments) {
  if (param.type() == ofx::ParamTypeDouble) {
    double* value = va_arg(arguments, double*);
    if (value == nullptr) return ofx::StatErrBadHandle;
    *value = time ? param.doubleAt(*time) : param.doubleValue();
    return ofx::StatOK;
  }
  // Int parameters have no keys here, so they give the same value at whatever time is asked.
  if (isIntParam(param.type())) {
    int* value = va_arg(arguments, int*);
    if (value == nullptr) return ofx::StatErrBadHandle;
    *value = param.intValue();
    return ofx::StatOK;
  }
  // Reached for the remaining types. The argument is left unread, since its type is not known
  // here.
  return ofx::StatErrUnsupported;
}

// The caller must pass a double* for a double parameter and an int* for the int kinds: the
// compiler cannot check a variadic argument, and a wrong one is undefined. Without a time, a
// double is read at the set's current time.
Status paramGetValue(ofx::ParamHandle param, ...) {
  if (param == nullptr) return ofx::StatErrBadHandle;
  va_list arguments;
  va_start(arguments, param);
  const Status status = readValue(*OfxParam::from(param), std::nullopt, arguments);
  va_end(arguments);
  return status;
}

// Differs from paramGetValue only in the time, at which a double's keys are interpolated. va_start
// has to name the last fixed parameter, here time.
Status paramGetValueAtTime(ofx::ParamHandle param, ofx::Time time, ...) {
  if (param == nullptr) return ofx::StatErrBadHandle;
  va_list arguments;
  va_start(arguments, time);
  const Status status = readValue(*OfxParam::from(param), time, arguments);
  va_end(arguments);
  return status;
}

Status paramGetDerivative(ofx::ParamHandle, ofx::Time, ...) { return ofx::StatErrUnsupported; }
Status paramGetIntegral(ofx::ParamHandle, ofx::Time, ofx::Time, ...) {
  return ofx::StatErrUnsupported;
}

// Here the argument is the value itself, not a pointer as in readValue. A float passed through the
// dots arrives as a double, so reading a double covers both.
Status writeValue(OfxParam& param, va_list arguments) {
  if (param.type() == ofx::ParamTypeDouble) {
    param.setDouble(va_arg(arguments, double));
    return ofx::StatOK;
  }
  if (isIntParam(param.type())) {
    param.setInt(va_arg(arguments, int));
    return ofx::StatOK;
  }
  return ofx::StatErrUnsupported;
}

Status paramSetValue(ofx::ParamHandle param, ...) {
  if (param == nullptr) return ofx::StatErrBadHandle;
  va_list arguments;
  va_start(arguments, param);
  const Status status = writeValue(*OfxParam::from(param), arguments);
  va_end(arguments);
  return status;
}

// The host keeps one value per parameter: a value set at a time replaces it.
Status paramSetValueAtTime(ofx::ParamHandle param, ofx::Time time, ...) {
  if (param == nullptr) return ofx::StatErrBadHandle;
  va_list arguments;
  va_start(arguments, time);
  const Status status = writeValue(*OfxParam::from(param), arguments);
  va_end(arguments);
  return status;
}

// The plug-in is told of no keys, even when a test has set several with setDoubleKeys. The key
// calls that follow fit this: no index and no time names a key, and deleting all of them succeeds
// with nothing to do.
Status paramGetNumKeys(ofx::ParamHandle param, unsigned int* keys) {
  if (param == nullptr || keys == nullptr) return ofx::StatErrBadHandle;
  *keys = 0;
  return ofx::StatOK;
}
Status paramGetKeyTime(ofx::ParamHandle, unsigned int, ofx::Time*) { return ofx::StatErrBadIndex; }
Status paramGetKeyIndex(ofx::ParamHandle, ofx::Time, int, int*) { return ofx::StatFailed; }
Status paramDeleteKey(ofx::ParamHandle, ofx::Time) { return ofx::StatErrBadIndex; }
Status paramDeleteAllKeys(ofx::ParamHandle) { return ofx::StatOK; }
Status paramCopy(ofx::ParamHandle, ofx::ParamHandle, ofx::Time, const ofx::RangeD*) {
  return ofx::StatErrUnsupported;
}
// Edits are not grouped: a value takes effect as soon as it is set, so beginning and ending an
// edit need no work.
Status paramEditBegin(ofx::ParamSetHandle, const char*) { return ofx::StatOK; }
Status paramEditEnd(ofx::ParamSetHandle) { return ofx::StatOK; }

// Filled by position, in the order of the fields of ParameterSuiteV1.
const ofx::ParameterSuiteV1 ParameterSuite = {
    paramDefine,      paramGetHandle,      paramSetGetPropertySet, paramGetPropertySet,
    paramGetValue,    paramGetValueAtTime, paramGetDerivative,     paramGetIntegral,
    paramSetValue,    paramSetValueAtTime, paramGetNumKeys,        paramGetKeyTime,
    paramGetKeyIndex, paramDeleteKey,      paramDeleteAllKeys,     paramCopy,
    paramEditBegin,   paramEditEnd};

// ---- Multithread suite: real threads
// -------------------------------------------------------------

thread_local unsigned int SpawnedIndex = 0;
// One copy per thread: false and index 0 on the test's own threads, and set by multiThread on the
// threads it starts.
thread_local bool Spawned = false;

// Starts a fresh thread for each index and runs nothing on the caller's. With count 3 the function
// is called with indices 0, 1 and 2, in no fixed order.
Status multiThread(ofx::ThreadFunctionV1 function, unsigned int count, void* argument) {
  if (function == nullptr) return ofx::StatErrBadHandle;
  // A count of 0 still runs the function once, so the plug-in's work is not silently dropped.
  if (count == 0) count = 1;
  std::vector<std::thread> threads;
  for (unsigned int index = 0; index < count; ++index) {
    threads.emplace_back([function, index, count, argument] {
      SpawnedIndex = index;
      Spawned = true;
      function(index, count, argument);
    });
  }
  // Waiting for the threads before returning lets the plug-in pass an argument that lives on its
  // own stack. A std::thread destroyed without a join would also end the process.
  for (std::thread& thread : threads) thread.join();
  return ofx::StatOK;
}

// hardware_concurrency may answer 0 when it cannot tell, hence at least 1.
Status multiThreadNumCPUs(unsigned int* count) {
  if (count == nullptr) return ofx::StatErrBadHandle;
  *count = std::max(1u, std::thread::hardware_concurrency());
  return ofx::StatOK;
}

// A thread that multiThread did not start gets 0, the same as the first spawned one;
// multiThreadIsSpawnedThread tells them apart.
Status multiThreadIndex(unsigned int* index) {
  if (index == nullptr) return ofx::StatErrBadHandle;
  *index = SpawnedIndex;
  return ofx::StatOK;
}

int multiThreadIsSpawnedThread() { return Spawned ? 1 : 0; }

// The mutex comes back already locked lockCount times by the calling thread. With 2, that thread
// must unlock twice before another can take it. It has to be recursive, since locking a plain
// mutex again on the same thread is undefined.
Status mutexCreate(ofx::MutexHandle* mutex, int lockCount) {
  if (mutex == nullptr) return ofx::StatErrBadHandle;
  auto* created = new std::recursive_mutex;
  for (int i = 0; i < lockCount; ++i) created->lock();
  *mutex = reinterpret_cast<ofx::MutexHandle>(created);
  return ofx::StatOK;
}

std::recursive_mutex* mutexOf(ofx::MutexHandle mutex) {
  return reinterpret_cast<std::recursive_mutex*>(mutex);
}

// The mutex must be unlocked by now: destroying one that a thread still owns is undefined.
Status mutexDestroy(const ofx::MutexHandle mutex) {
  if (mutex == nullptr) return ofx::StatErrBadHandle;
  delete mutexOf(mutex);
  return ofx::StatOK;
}
Status mutexLock(const ofx::MutexHandle mutex) {
  if (mutex == nullptr) return ofx::StatErrBadHandle;
  mutexOf(mutex)->lock();
  return ofx::StatOK;
}
// Must come from the thread that holds the lock, once for each time it locked.
Status mutexUnLock(const ofx::MutexHandle mutex) {
  if (mutex == nullptr) return ofx::StatErrBadHandle;
  mutexOf(mutex)->unlock();
  return ofx::StatOK;
}
// StatFailed means that another thread has it. For the thread that already owns it, this adds one
// more level, which needs its own unlock.
Status mutexTryLock(const ofx::MutexHandle mutex) {
  if (mutex == nullptr) return ofx::StatErrBadHandle;
  return mutexOf(mutex)->try_lock() ? ofx::StatOK : ofx::StatFailed;
}

const ofx::MultiThreadSuiteV1 MultiThreadSuite = {
    multiThread, multiThreadNumCPUs, multiThreadIndex, multiThreadIsSpawnedThread,
    mutexCreate, mutexDestroy,       mutexLock,        mutexUnLock,
    mutexTryLock};

// ---- Message suite: recorded for the tests
// -------------------------------------------------------

// Apart from the host, so that a message sent while the host is being set up is kept too.
class MessageLog {
 public:
  void add(OfxMessage message) {
    const std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  // Returns a copy, so the caller can go through the messages while the plug-in adds more.
  std::vector<OfxMessage> all() const {
    const std::lock_guard lock(mutex_);
    return messages_;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<OfxMessage> messages_;
};

MessageLog& messageLog() {
  static MessageLog log;
  return log;
}

// Formats as printf does, so the arguments must fit the format. The text is stored finished, since
// the plug-in's arguments are gone after the call.
Status message(void*, const char* type, const char* id, const char* format, ...) {
  if (type == nullptr || format == nullptr) return ofx::StatErrBadHandle;
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  // The text is formatted twice, first to measure and then to write. vsnprintf uses up its
  // va_list, so the measuring pass needs a copy of its own.
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  // The extra character holds the terminating zero that vsnprintf writes. For "%d px" with 12 the
  // length is 5 and the buffer 6. A negative length, which reports a formatting error, counts as
  // 0.
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  // Cuts the terminating zero off again, so that comparing with a test's string works.
  text.resize(static_cast<size_t>(std::max(length, 0)));
  messageLog().add({type, id != nullptr ? id : "", text});
  return ofx::StatOK;
}

const ofx::MessageSuiteV1 MessageSuite = {message};

// Answers null for an unknown name or for a version other than 1, which is how a plug-in learns
// that a suite is not offered. The tables are constants of the program, so the plug-in may keep
// the pointers.
const void* fetchSuite(ofx::PropertySetHandle, const char* name, int version) {
  if (name == nullptr || version != 1) return nullptr;
  const std::string suite = name;
  if (suite == ofx::PropertySuiteName) return &PropertySuite;
  if (suite == ofx::ImageEffectSuiteName) return &ImageEffectSuite;
  if (suite == ofx::ParameterSuiteName) return &ParameterSuite;
  if (suite == ofx::MemorySuiteName) return &MemorySuite;
  if (suite == ofx::MultiThreadSuiteName) return &MultiThreadSuite;
  if (suite == ofx::MessageSuiteName) return &MessageSuite;
  return nullptr;
}

// ---- Loading the binary
// ----------------------------------------------------------------------------

struct Exports {
  ofx::GetNumberOfPluginsFunction* numberOfPlugins = nullptr;
  ofx::GetPluginFunction* plugin = nullptr;
};

#if defined(_WIN32)
constexpr char PathSeparator = ';';
constexpr char BinaryFolder[] = "Win64";

// The library is not unloaded again, since the host keeps calling into it until the program ends.
Exports loadBinary(const std::filesystem::path& path) {
  // As a host loads a plug-in by its full path: its own folder searched for what it imports.
  const HMODULE library =
      LoadLibraryExA(path.string().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    fail(path.string() + ": LoadLibraryEx failed with error " + std::to_string(GetLastError()));
  }
  // A missing export gives null, which passes through the casts unchanged; the host's constructor
  // checks for it and names the file.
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
  // RTLD_NOW resolves the functions at once, so a missing one fails here with dlerror's text and
  // not in the middle of a test. RTLD_LOCAL keeps the plug-in's symbols out of the lookup of
  // libraries loaded later.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) fail(path.string() + ": dlopen failed: " + dlerror());
  return {
      reinterpret_cast<ofx::GetNumberOfPluginsFunction*>(dlsym(library, "OfxGetNumberOfPlugins")),
      reinterpret_cast<ofx::GetPluginFunction*>(dlsym(library, "OfxGetPlugin"))};
}
#endif

// StatReplyDefault says that the plug-in leaves the action to its default behaviour, which counts
// as success for the actions of setup.
bool answeredOk(Status status) { return status == ofx::StatOK || status == ofx::StatReplyDefault; }

}  // namespace

// ---- OfxPropertySet ----------------------------------------------------------------------------

ofx::PropertySetHandle OfxPropertySet::handle() const {
  // The plug-in takes handles that are not const, hence the cast. It can write through the handle
  // even where the host holds the set as const.
  return reinterpret_cast<ofx::PropertySetHandle>(const_cast<OfxPropertySet*>(this));
}

OfxPropertySet* OfxPropertySet::from(ofx::PropertySetHandle handle) {
  return reinterpret_cast<OfxPropertySet*>(handle);
}

// Copies into a local map first and takes the second lock only after the first is free. Two sets
// copying from each other cannot deadlock then, and a set may even be copied onto itself. Names
// that only this set has remain; shared names take the other's type and values.
void OfxPropertySet::copyFrom(const OfxPropertySet& other) {
  std::map<std::string, Property, std::less<>> copied;
  {
    const std::lock_guard lock(other.mutex_);
    copied = other.properties_;
  }
  const std::lock_guard lock(mutex_);
  for (auto& [name, property] : copied) properties_[name] = std::move(property);
}

// The host's own setters come through here and replace type and values outright. The suite's set
// refuses to change the type of an existing property.
void OfxPropertySet::put(const std::string& name, OfxPropertyType type, std::vector<Value> values) {
  const std::lock_guard lock(mutex_);
  properties_[name] = Property{type, std::move(values)};
}

void OfxPropertySet::setPointer(const std::string& name, void* value) {
  put(name, OfxPropertyType::Pointer, {value});
}

void OfxPropertySet::setStrings(const std::string& name, const std::vector<std::string>& values) {
  put(name, OfxPropertyType::String, {values.begin(), values.end()});
}

void OfxPropertySet::setDoubles(const std::string& name, const std::vector<double>& values) {
  put(name, OfxPropertyType::Double, {values.begin(), values.end()});
}

void OfxPropertySet::setInts(const std::string& name, const std::vector<int>& values) {
  put(name, OfxPropertyType::Int, {values.begin(), values.end()});
}

bool OfxPropertySet::has(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  return properties_.count(name) == 1;
}

std::optional<OfxPropertyType> OfxPropertySet::type(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = properties_.find(name);
  if (found == properties_.end()) return std::nullopt;
  return found->second.type;
}

namespace {
// Keeps the values that hold a T and skips the rest, with no conversion between types.
template <typename T>
std::vector<T> valuesOf(const std::vector<OfxPropertySet::Value>& values) {
  std::vector<T> typed;
  for (const auto& value : values) {
    if (const T* one = std::get_if<T>(&value)) typed.push_back(*one);
  }
  return typed;
}
}  // namespace

// Gives an empty list both for an unknown name and for a property of another type; has() and
// type() tell the two apart.
std::vector<std::string> OfxPropertySet::strings(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = properties_.find(name);
  if (found == properties_.end()) return {};
  return valuesOf<std::string>(found->second.values);
}

// Ints are not turned into doubles: for a property holding the int 3 this answers an empty list.
std::vector<double> OfxPropertySet::doubles(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = properties_.find(name);
  if (found == properties_.end()) return {};
  return valuesOf<double>(found->second.values);
}

std::vector<int> OfxPropertySet::ints(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = properties_.find(name);
  if (found == properties_.end()) return {};
  return valuesOf<int>(found->second.values);
}

std::vector<void*> OfxPropertySet::pointers(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = properties_.find(name);
  if (found == properties_.end()) return {};
  return valuesOf<void*>(found->second.values);
}

// Sorted by name, since the map is, and not in the order they were set.
std::vector<std::string> OfxPropertySet::names() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> all;
  for (const auto& entry : properties_) all.push_back(entry.first);
  return all;
}

// Writes one value on behalf of the plug-in. An unknown name is created by a write at index 0, and
// a known one grows by one value at a time without gaps.
ofx::Status OfxPropertySet::set(const char* name, int index, Value value) {
  // The variant's position serves as the type, so the order of Value's alternatives must match
  // that of OfxPropertyType. Changing one without the other would mislabel the values.
  const auto type = static_cast<OfxPropertyType>(value.index());
  const std::lock_guard lock(mutex_);
  auto found = properties_.find(std::string_view(name));
  if (found == properties_.end()) {
    if (index != 0) return ofx::StatErrBadIndex;
    properties_.emplace(name, Property{type, {std::move(value)}});
    return ofx::StatOK;
  }
  Property& property = found->second;
  if (property.type != type) return ofx::StatErrValue;
  // Index equal to size is allowed and appends. With two values stored, 0 and 1 overwrite, 2
  // appends and 3 is refused.
  if (index < 0 || static_cast<size_t>(index) > property.values.size()) {
    return ofx::StatErrBadIndex;
  }
  if (static_cast<size_t>(index) == property.values.size()) {
    property.values.push_back(std::move(value));
  } else {
    property.values[static_cast<size_t>(index)] = std::move(value);
  }
  return ofx::StatOK;
}

// Replaces the whole list, so it can also shorten it: setting 2 values on a property of 4 leaves
// 2. It needs at least one value, which setMany makes sure of, and takes the type of the first for
// them all.
ofx::Status OfxPropertySet::setN(const char* name, int count, const Value* values) {
  const auto type = static_cast<OfxPropertyType>(values[0].index());
  const std::lock_guard lock(mutex_);
  auto found = properties_.find(std::string_view(name));
  if (found != properties_.end() && found->second.type != type) return ofx::StatErrValue;
  properties_[name] = Property{type, {values, values + count}};
  return ofx::StatOK;
}

// The type is compared before anything is written, which keeps the std::get calls below from
// throwing and matches out to what the caller passed.
ofx::Status OfxPropertySet::get(const char* name, int index, OfxPropertyType type,
                                void* out) const {
  const std::lock_guard lock(mutex_);
  const auto found = properties_.find(std::string_view(name));
  if (found == properties_.end()) return ofx::StatErrUnknown;
  const Property& property = found->second;
  if (property.type != type) return ofx::StatErrValue;
  if (index < 0 || static_cast<size_t>(index) >= property.values.size()) {
    return ofx::StatErrBadIndex;
  }
  const Value& value = property.values[static_cast<size_t>(index)];
  switch (type) {
    case OfxPropertyType::Pointer:
      *static_cast<void**>(out) = std::get<void*>(value);
      break;
    // Hands out the stored string's own characters, not a copy. The pointer holds until that value
    // is overwritten or the set is gone, so the plug-in has to copy what it wants to keep longer.
    case OfxPropertyType::String:
      *static_cast<char**>(out) = const_cast<char*>(std::get<std::string>(value).c_str());
      break;
    case OfxPropertyType::Double:
      *static_cast<double*>(out) = std::get<double>(value);
      break;
    case OfxPropertyType::Int:
      *static_cast<int*>(out) = std::get<int>(value);
      break;
  }
  return ofx::StatOK;
}

// Gives how many values are stored, one more than the highest index get accepts.
ofx::Status OfxPropertySet::dimension(const char* name, int* count) const {
  const std::lock_guard lock(mutex_);
  const auto found = properties_.find(std::string_view(name));
  if (found == properties_.end()) return ofx::StatErrUnknown;
  *count = static_cast<int>(found->second.values.size());
  return ofx::StatOK;
}

ofx::Status OfxPropertySet::reset(const char* name) {
  const std::lock_guard lock(mutex_);
  return properties_.count(std::string_view(name)) == 1 ? ofx::StatOK : ofx::StatErrUnknown;
}

// ---- Parameters --------------------------------------------------------------------------------

OfxParam::OfxParam(const OfxParam& descriptor, const OfxParamSet* set)
    : name_(descriptor.name_), type_(descriptor.type_), set_(set) {
  // Copied first, since the starting value below is read from this parameter's own default
  // property.
  properties_.copyFrom(descriptor.properties_);
  if (type_ == ofx::ParamTypeDouble) {
    const std::vector<double> defaults = properties_.doubles(ofx::ParamPropDefault);
    // One key at time 0 makes a constant, as doubleAt holds the end values outwards. Without a
    // declared default the value starts at 0.
    keys_ = {{0.0, defaults.empty() ? 0.0 : defaults[0]}};
  } else if (isIntParam(type_)) {
    const std::vector<int> defaults = properties_.ints(ofx::ParamPropDefault);
    int_ = defaults.empty() ? 0 : defaults[0];
  }
}

ofx::ParamHandle OfxParam::handle() const {
  return reinterpret_cast<ofx::ParamHandle>(const_cast<OfxParam*>(this));
}

OfxParam* OfxParam::from(ofx::ParamHandle handle) { return reinterpret_cast<OfxParam*>(handle); }

// Drops any earlier keys: the single one left gives this value at whatever time is asked.
void OfxParam::setDouble(double value) { setDoubleKeys({{0.0, value}}); }

// Keys may come in any order. Sorting puts them by time, which doubleAt relies on, and is done
// before the lock since the list is still the caller's copy.
void OfxParam::setDoubleKeys(std::vector<std::pair<double, double>> timeAndValue) {
  std::sort(timeAndValue.begin(), timeAndValue.end());
  const std::lock_guard lock(mutex_);
  keys_ = std::move(timeAndValue);
}

void OfxParam::setInt(int value) {
  const std::lock_guard lock(mutex_);
  int_ = value;
}

// Holds the first and last values beyond the ends and goes in a straight line between neighbours.
// With keys (0, 0) and (10, 1), time 2.5 gives 0 + 1 * 2.5 / 10 = 0.25.
double OfxParam::doubleAt(double time) const {
  const std::lock_guard lock(mutex_);
  if (keys_.empty()) return 0.0;
  if (time <= keys_.front().first) return keys_.front().second;
  if (time >= keys_.back().first) return keys_.back().second;
  // Stops at the first key not before the time. The key before it is then strictly earlier, so t1
  // - t0 is above zero even when two keys share a time.
  for (size_t i = 1; i < keys_.size(); ++i) {
    const auto& [t1, v1] = keys_[i];
    if (time > t1) continue;
    const auto& [t0, v0] = keys_[i - 1];
    return v0 + (v1 - v0) * (time - t0) / (t1 - t0);
  }
  return keys_.back().second;
}

// Asks the owning set for the time, so the set must outlive its parameters. It takes no lock
// itself, because doubleAt does.
double OfxParam::doubleValue() const { return doubleAt(set_->currentTime()); }

int OfxParam::intValue() const {
  const std::lock_guard lock(mutex_);
  return int_;
}

ofx::ParamSetHandle OfxParamSet::handle() const {
  return reinterpret_cast<ofx::ParamSetHandle>(const_cast<OfxParamSet*>(this));
}

OfxParamSet* OfxParamSet::from(ofx::ParamSetHandle handle) {
  return reinterpret_cast<OfxParamSet*>(handle);
}

OfxParam* OfxParamSet::find(const std::string& name) const {
  for (const auto& param : params_) {
    if (param->name() == name) return param.get();
  }
  return nullptr;
}

// Answers null for a name already taken. The type is kept as given, also when it is one whose
// values the suite cannot read or write.
OfxParam* OfxParamSet::define(const std::string& name, const std::string& type) {
  if (find(name) != nullptr) return nullptr;
  // Held by unique_ptr, so a parameter keeps its address, and with it its handle, when the list
  // grows.
  params_.push_back(std::make_unique<OfxParam>(name, type, this));
  OfxParam* param = params_.back().get();
  param->properties().setString(PropTypeName, "OfxTypeParameter");
  param->properties().setString(ofx::PropName, name);
  param->properties().setString(ParamPropTypeName, type);
  return param;
}

// Adds a new parameter for each descriptor, in the order defined, with its value back at the
// default. Names are not compared with those already here, so it belongs on a set that is still
// empty.
void OfxParamSet::copyFrom(const OfxParamSet& descriptors) {
  properties_.copyFrom(descriptors.properties_);
  for (const auto& descriptor : descriptors.params_) {
    params_.push_back(std::make_unique<OfxParam>(*descriptor, this));
  }
}

// ---- Clips
// ---------------------------------------------------------------------------------------

ofx::ImageClipHandle OfxClip::handle() const {
  return reinterpret_cast<ofx::ImageClipHandle>(const_cast<OfxClip*>(this));
}

OfxClip* OfxClip::from(ofx::ImageClipHandle handle) { return reinterpret_cast<OfxClip*>(handle); }

// Covers the sets still out and the ones waiting for reuse, which together are those this clip
// entered. It has to come before the members go, since it needs the sets' addresses.
OfxClip::~OfxClip() {
  for (const auto& [properties, image] : held_) heldImages().remove(properties);
  for (const Image& image : released_) heldImages().remove(image.properties.get());
}

// The whole description is copied, but the pixels are not: data still points to the test's memory,
// which must last as long as the plug-in may read it.
void OfxClip::setImage(const OfxHandedImage& handed) {
  {
    const std::lock_guard lock(mutex_);
    handed_ = handed;
    ++generation_;
    timesAsked_.clear();
  }
  // These are the clip's declared values, open to the plug-in before it fetches an image. They
  // follow the image unless the test names others.
  properties_.setString(ofx::ImageEffectPropComponents,
                        handed.clipComponents.value_or(handed.components));
  properties_.setString(ofx::ImageEffectPropPixelDepth, handed.clipDepth.value_or(handed.depth));
  properties_.setString(ofx::ImageClipPropUnmappedComponents,
                        handed.clipComponents.value_or(handed.components));
  properties_.setString(ofx::ImageClipPropUnmappedPixelDepth,
                        handed.clipDepth.value_or(handed.depth));
  properties_.setString(ofx::ImageEffectPropPreMultiplication, ofx::ImagePreMultiplied);
  properties_.setInt(ofx::ImageClipPropConnected, 1);
}

// Answers in three ways, as the test chose: a failure, success with a null handle, or an image
// that the plug-in must release.
ofx::Status OfxClip::getImage(double time, ofx::PropertySetHandle* image) {
  std::function<void()> whileFetching;
  {
    const std::lock_guard lock(mutex_);
    // Copied under the lock, since setImage may replace handed_ while the callback is still
    // running.
    whileFetching = handed_.whileFetching;
  }
  if (whileFetching) whileFetching();  // outside the lock: other threads fetch meanwhile
  const std::lock_guard lock(mutex_);
  // Stands ahead of the switch, so a fetch that fails is recorded as well.
  timesAsked_.push_back(time);
  *image = nullptr;
  switch (handed_.delivery) {
    case OfxHandedImage::Delivery::Missing:
      return ofx::StatFailed;
    case OfxHandedImage::Delivery::NullHandle:
      return ofx::StatOK;
    case OfxHandedImage::Delivery::Image:
      break;
  }
  Image handedOver;
  // Takes the set released last, if there is one. A new set is entered in heldImages at once, so
  // its first release can find this clip.
  if (released_.empty()) {
    handedOver.properties = std::make_unique<OfxPropertySet>();
    heldImages().add(handedOver.properties.get(), this);
  } else {
    handedOver = std::move(released_.back());
    released_.pop_back();
  }
  // A set last filled for the current image goes out as it is. One just made has generation 0
  // while the clip starts at 1, so it is filled too.
  if (handedOver.generation != generation_) fill(handedOver);
  OfxPropertySet* properties = handedOver.properties.get();
  // The pointer was taken beforehand, because handedOver is empty after the move.
  held_.emplace(properties, std::move(handedOver));
  *image = properties->handle();
  return ofx::StatOK;
}

// getImage calls this with mutex_ held. It writes the full list of properties, so nothing from an
// earlier image is left in a reused set.
void OfxClip::fill(Image& image) const {
  OfxPropertySet& p = *image.properties;
  const ofx::RectI& b = handed_.bounds;
  p.setString(PropTypeName, "OfxTypeImage");
  p.setPointer(ofx::ImagePropData, handed_.data);
  p.setInts(ofx::ImagePropBounds, {b.x1, b.y1, b.x2, b.y2});
  p.setInts(ofx::ImagePropRegionOfDefinition, {b.x1, b.y1, b.x2, b.y2});
  p.setInt(ofx::ImagePropRowBytes, handed_.rowBytes);
  p.setString(ofx::ImageEffectPropPixelDepth, handed_.depth);
  p.setString(ofx::ImageEffectPropComponents, handed_.components);
  p.setString(ofx::ImageEffectPropPreMultiplication, ofx::ImagePreMultiplied);
  p.setDoubles(ofx::ImageEffectPropRenderScale, handed_.renderScale);
  p.setDouble(ofx::ImagePropPixelAspectRatio, 1.0);
  p.setString(ofx::ImagePropField, ofx::ImageFieldNone);
  // The same pixels until the test sets another image.
  p.setString(ofx::ImagePropUniqueIdentifier, name_ + "#" + std::to_string(generation_));
  // Noted last, once the values are in; it is what spares the next fetch the filling.
  image.generation = generation_;
}

// A handle that is not out at the moment is refused, which includes one already released. The set
// is kept with its values and not destroyed.
ofx::Status OfxClip::releaseImage(ofx::PropertySetHandle image) {
  const std::lock_guard lock(mutex_);
  const auto held = held_.find(OfxPropertySet::from(image));
  if (held == held_.end()) return ofx::StatErrBadHandle;
  released_.push_back(std::move(held->second));
  held_.erase(held);
  return ofx::StatOK;
}

// A region given by the test wins. Otherwise the pixel bounds are divided by the render scale:
// bounds from 0 to 960 at 0.5 cover 0 to 1920.
ofx::RectD OfxClip::regionOfDefinition() const {
  const std::lock_guard lock(mutex_);
  if (handed_.regionOfDefinition) return *handed_.regionOfDefinition;
  const double sx = handed_.renderScale.size() > 0 ? handed_.renderScale[0] : 1.0;
  const double sy = handed_.renderScale.size() > 1 ? handed_.renderScale[1] : 1.0;
  return {handed_.bounds.x1 / sx, handed_.bounds.y1 / sy, handed_.bounds.x2 / sx,
          handed_.bounds.y2 / sy};
}

// After a render this should be back to what it was before, if the plug-in released what it
// fetched.
int OfxClip::imagesHeld() const {
  const std::lock_guard lock(mutex_);
  return static_cast<int>(held_.size());
}

std::vector<double> OfxClip::timesAsked() const {
  const std::lock_guard lock(mutex_);
  return timesAsked_;
}

// ---- Effects
// -------------------------------------------------------------------------------------

ofx::ImageEffectHandle OfxEffect::handle() const {
  // The address of the effect itself, so an effect must stay in place once the plug-in has seen
  // its handle.
  return reinterpret_cast<ofx::ImageEffectHandle>(const_cast<OfxEffect*>(this));
}

OfxEffect* OfxEffect::from(ofx::ImageEffectHandle handle) {
  return reinterpret_cast<OfxEffect*>(handle);
}

OfxClip* OfxEffect::clip(const std::string& name) const {
  for (const auto& clip : clips_) {
    if (clip->name() == name) return clip.get();
  }
  return nullptr;
}

OfxClip* OfxEffect::defineClip(const std::string& name) {
  // The unique_ptr keeps the clip at one address while the vector grows; the plug-in may hold
  // handles from earlier definitions.
  clips_.push_back(std::make_unique<OfxClip>(name, this));
  OfxClip* clip = clips_.back().get();
  clip->properties().setString(PropTypeName, "OfxTypeClip");
  clip->properties().setString(ofx::PropName, name);
  return clip;
}

// ---- Finding the bundle
// --------------------------------------------------------------------------

std::vector<std::filesystem::path> ofxPluginPathFolders() {
  std::vector<std::filesystem::path> folders;
  const char* value = std::getenv("OFX_PLUGIN_PATH");
  if (value == nullptr) return folders;
  const std::string path = value;
  size_t start = 0;
  // Cuts at each separator and skips empty pieces. With ':' as separator, "/a::/b" gives "/a",
  // then nothing between the two colons, then "/b"; start ends at 7, past the size of 6.
  while (start <= path.size()) {
    size_t end = path.find(PathSeparator, start);
    if (end == std::string::npos) end = path.size();
    if (end > start) folders.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// Searches the folders in the order listed, and in each one looks for the bundle directly inside
// before going deeper. The first match wins.
std::optional<std::filesystem::path> findOfxBundle(const std::string& bundleName) {
  namespace fs = std::filesystem;
  for (const fs::path& folder : ofxPluginPathFolders()) {
    std::error_code error;
    // A folder that does not exist is passed over. The error code form is used so that a bad entry
    // in the path does not throw.
    if (!fs::is_directory(folder, error)) continue;
    if (fs::is_directory(folder / bundleName, error)) return folder / bundleName;
    fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied,
                                           error);
    // An error while walking ends the search of this folder only; the next one in the path still
    // gets its turn.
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

// Follows the layout of a bundle: "Foo.ofx.bundle" leads to "Foo.ofx.bundle/Contents", the
// platform's folder, and then "Foo.ofx".
std::filesystem::path ofxBinaryOf(const std::filesystem::path& bundle) {
  std::string stem = bundle.filename().string();
  // Cuts the last 7 characters, the length of ".bundle", without looking at them, so the folder
  // name must end that way.
  stem.erase(stem.size() - std::string_view(".bundle").size());
  return bundle / "Contents" / BinaryFolder / stem;
}

// ---- The host
// ------------------------------------------------------------------------------------

OfxHost& OfxHost::get() {
  // Built at the first call. If the constructor throws, the static stays unset and the next call
  // tries again from the start.
  static OfxHost* host = new OfxHost;  // kept to the end: the plug-in may hold its suites
  return *host;
}

// Follows the order a plug-in may count on: setHost, load, describe, then describe in context for
// each context it listed. Suite calls made during these actions must not go through
// OfxHost::get(), which has not returned yet.
OfxHost::OfxHost() {
  constexpr char BundleName[] = "DiagonalStretch.ofx.bundle";
  const std::optional<std::filesystem::path> bundle = findOfxBundle(BundleName);
  if (!bundle) {
    const char* path = std::getenv("OFX_PLUGIN_PATH");
    fail(std::string("no ") + BundleName + " in OFX_PLUGIN_PATH=" + (path ? path : "(unset)"));
  }
  binaryPath_ = ofxBinaryOf(*bundle);
  const Exports exports = loadBinary(binaryPath_);
  // Both exports are needed before either is called, as each may be null here.
  if (exports.numberOfPlugins == nullptr || exports.plugin == nullptr) {
    fail(binaryPath_.string() + " lacks OfxGetNumberOfPlugins or OfxGetPlugin");
  }
  pluginCount_ = exports.numberOfPlugins();
  if (pluginCount_ < 1) fail("the binary offers no plug-in");
  plugin_ = exports.plugin(0);
  if (plugin_ == nullptr || plugin_->pluginApi == nullptr || plugin_->mainEntry == nullptr ||
      plugin_->setHost == nullptr) {
    fail("OfxGetPlugin(0) answered no usable plug-in");
  }
  // The other fields of the plug-in's struct only have their meaning under this API and version,
  // so this is settled before the first action is sent.
  if (std::strcmp(plugin_->pluginApi, ofx::ImageEffectPluginApi) != 0 ||
      plugin_->apiVersion != ofx::ImageEffectPluginApiVersion) {
    fail(std::string("plug-in of API ") + plugin_->pluginApi + " version " +
         std::to_string(plugin_->apiVersion));
  }

  // What the plug-in can learn about the host. It must be filled before setHost, as the plug-in
  // may read it from there on.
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
  h.setInt(ofx::ImageEffectPropSupportsTiles, 1);
  // Says that clips may be fetched only at the time being rendered. getImage does not enforce this
  // but records the times, so a test can check them.
  h.setInt(ofx::ImageEffectPropTemporalClipAccess, 0);
  h.setInt(ofx::ImageEffectPropSupportsMultipleClipDepths, 0);
  h.setInt(ofx::ImageEffectPropSupportsMultipleClipPars, 0);
  // The plug-in keeps the pointer to host_, and through it the handle of hostProperties_. Both are
  // members of the host, which is not destroyed.
  host_.host = h.handle();
  host_.fetchSuite = fetchSuite;
  plugin_->setHost(&host_);

  // No effect exists yet, so the handle is null, and load takes no arguments either way.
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
  // The plug-in wrote this list during describe, so it cannot be read any earlier.
  contexts_ = descriptor_.properties().strings(ofx::ImageEffectPropSupportedContexts);
  for (const std::string& context : contexts_) {
    auto described = std::make_unique<OfxEffect>();
    // Each context starts from what describe set, and gets an effect of its own, so clips and
    // parameters defined for one do not show up in another.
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
    // Stored only after the action succeeded. Moving the unique_ptr does not move the effect, so
    // the handle the plug-in was given still fits.
    contextDescriptors_[context] = std::move(described);
  }
}

// Fails for a context that the plug-in did not list, rather than describing it on demand. The
// reference stays good as long as the host does.
const OfxEffect& OfxHost::contextDescriptor(const std::string& context) const {
  const auto found = contextDescriptors_.find(context);
  if (found == contextDescriptors_.end()) fail("the plug-in lists no context " + context);
  return *found->second;
}

// The single way into the plug-in. A missing argument set is passed as a null handle, and the
// plug-in's status is returned unjudged, so a test can expect an error.
ofx::Status OfxHost::action(const char* action, const void* handle, const OfxPropertySet* inArgs,
                            OfxPropertySet* outArgs) const {
  return plugin_->mainEntry(action, handle, inArgs ? inArgs->handle() : nullptr,
                            outArgs ? outArgs->handle() : nullptr);
}

std::vector<OfxMessage> OfxHost::messages() const { return messageLog().all(); }

void OfxHost::clearMessages() { messageLog().clear(); }

// Counts blocks of all instances together, so a test should compare the number before and after
// its work.
int64_t OfxHost::memoryBlocksHeld() const { return memoryLedger().count(); }

// ---- Instances
// -----------------------------------------------------------------------------------

OfxInstance::OfxInstance(const std::string& context) {
  // The first instance made sets up the host too, so a missing bundle shows up here as an
  // exception.
  OfxHost& host = OfxHost::get();
  const OfxEffect& descriptor = host.contextDescriptor(context);
  effect_.properties().copyFrom(descriptor.properties());
  // The copy carries the descriptor's type, so it is overwritten here to mark an instance.
  // Instance data starts as null for the same reason: what a descriptor may hold is not this
  // instance's.
  effect_.properties().setString(PropTypeName, "OfxTypeImageEffectInstance");
  effect_.properties().setString(ofx::ImageEffectPropContext, context);
  effect_.properties().setPointer(ofx::PropInstanceData, nullptr);
  // New clips are made from the described ones, so images and generations are kept per instance.
  // They are marked as connected from the start; until setImage is called, such a clip hands over
  // an image with null data and empty bounds.
  for (const auto& clipDescriptor : descriptor.clips()) {
    OfxClip* clip = effect_.defineClip(clipDescriptor->name());
    clip->properties().copyFrom(clipDescriptor->properties());
    clip->properties().setInt(ofx::ImageClipPropConnected, 1);
  }
  // Clips and parameters must be in place before the create action, since plug-ins commonly look
  // up their handles there.
  effect_.params().copyFrom(descriptor.params());
  created_ = host.action(ofx::ActionCreateInstance, handle(), nullptr, nullptr);
  // Throwing from the constructor means that the destructor does not run, so no destroy action is
  // sent for an instance the plug-in refused.
  if (!answeredOk(created_)) {
    fail("create instance in context " + context + " answered " + std::to_string(created_));
  }
}

OfxInstance::~OfxInstance() {
  // Sent while effect_ is still whole: its clips and parameters go only after this body, so the
  // plug-in may still use their handles. The status is dropped.
  OfxHost::get().action(ofx::ActionDestroyInstance, handle(), nullptr, nullptr);
}

OfxClip& OfxInstance::clip(const std::string& name) {
  OfxClip* found = effect_.clip(name);
  // Throws instead of answering null, so a misspelt name in a test stops it at once.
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
// The arguments that render and isIdentity have in common. The window goes in as x1, y1, x2, y2
// and the scale as x, then y.
void putRenderArgs(OfxPropertySet& inArgs, const OfxRenderArgs& args) {
  inArgs.setDouble(ofx::PropTime, args.time);
  inArgs.setString(ofx::ImageEffectPropFieldToRender, args.field);
  inArgs.setInts(ofx::ImageEffectPropRenderWindow,
                 {args.window.x1, args.window.y1, args.window.x2, args.window.y2});
  inArgs.setDoubles(ofx::ImageEffectPropRenderScale, {args.scaleX, args.scaleY});
}
}  // namespace

// The argument set lives on the stack, so its handle is good only during the action. Images must
// have been set on the clips beforehand; the plug-in fetches them while this call runs.
ofx::Status OfxInstance::render(const OfxRenderArgs& args) const {
  OfxPropertySet inArgs;
  putRenderArgs(inArgs, args);
  inArgs.setInt(ofx::ImageEffectPropSequentialRenderStatus, 0);
  inArgs.setInt(ofx::ImageEffectPropInteractiveRenderStatus, 0);
  return OfxHost::get().action(ofx::ImageEffectActionRender, handle(), &inArgs, nullptr);
}

// Asks whether the effect would only pass a clip through, and reads the answer from outArgs. Clip
// and time mean something only together with the status.
OfxIdentity OfxInstance::isIdentity(const OfxRenderArgs& args) const {
  OfxPropertySet inArgs;
  putRenderArgs(inArgs, args);
  OfxPropertySet outArgs;
  // Name and time are put in beforehand, so the plug-in finds them with their types fixed, and an
  // answer that sets only the clip leaves the time as asked.
  outArgs.setString(ofx::PropName, "");
  outArgs.setDouble(ofx::PropTime, args.time);
  OfxIdentity identity;
  identity.status =
      OfxHost::get().action(ofx::ImageEffectActionIsIdentity, handle(), &inArgs, &outArgs);
  const std::vector<std::string> name = outArgs.strings(ofx::PropName);
  const std::vector<double> time = outArgs.doubles(ofx::PropTime);
  identity.clip = name.empty() ? "" : name[0];
  identity.time = time.empty() ? args.time : time[0];
  return identity;
}

// Adds up the clips of this instance, so an image the plug-in forgot shows up whichever clip it
// came from.
int OfxInstance::imagesHeld() const {
  int held = 0;
  for (const auto& clip : effect_.clips()) held += clip->imagesHeld();
  return held;
}

// Must run before the first OfxHost::get(), since the host looks at the variable only while it is
// being built.
void useTheBuiltBundle() {
#if defined(_WIN32)
  // The test programs lie beside the bundle, at the build folder's top.
  char program[MAX_PATH];
  // A null module asks for the path of the running program; the length cuts the buffer to what was
  // written.
  const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
  const std::string folder =
      std::filesystem::path(std::string(program, length)).parent_path().string();
#else
  const std::string folder = DS_OFX_PLUGIN_FOLDER;
#endif
  // A folder that is not there first, as users' paths have them.
  const std::string path = folder + "/no-such-folder" + PathSeparator + folder;
#if defined(_WIN32)
  _putenv_s("OFX_PLUGIN_PATH", path.c_str());
#else
  // The final 1 replaces a value already in the environment, so the tests use the built bundle and
  // not one the user has installed.
  setenv("OFX_PLUGIN_PATH", path.c_str(), 1);
#endif
}

// Short and half take the same 2 bytes. The 0 for an unknown depth lets a caller notice it before
// working out row sizes.
uint32_t ofxDepthBytes(const std::string& depth) {
  if (depth == ofx::BitDepthByte) return 1;
  if (depth == ofx::BitDepthShort || depth == ofx::BitDepthHalf) return 2;
  if (depth == ofx::BitDepthFloat) return 4;
  return 0;
}

// With ofxDepthBytes this gives the width of a row: 100 pixels of short RGB take 100 * 3 * 2 = 600
// bytes before any padding.
uint32_t ofxComponentCount(const std::string& components) {
  if (components == ofx::ImageComponentRgba) return 4;
  if (components == ofx::ImageComponentRgb) return 3;
  if (components == ofx::ImageComponentAlpha) return 1;
  return 0;
}

}  // namespace ds::test
