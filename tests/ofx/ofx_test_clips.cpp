// Our host's clips, the images they hand over, the effects that hold them, and the image effect
// suite.
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/ofx/ofx_test_suites.h"

namespace ds::test {

using namespace ofx_host;

namespace {

// The clip each image property set belongs to, so that clipReleaseImage finds it: from the set's
// making to its clip's end.
class HeldImages {
 public:
  // Runs when getImage makes a new property set, with that clip's mutex already held, so this lock
  // nests inside the clip's. clipReleaseImage lets go of this lock before it takes the clip's,
  // which keeps the two from being nested the other way round.
  void add(OfxPropertySet* image, OfxClip* clip) {
    const std::lock_guard lock(mutex_);
    clips_[image] = clip;
  }
  // Called from the clip's destructor while the set is still alive. Once its memory is freed,
  // another set may get the same address, and an entry left behind would point it to a clip that
  // is gone.
  void remove(OfxPropertySet* image) {
    const std::lock_guard lock(mutex_);
    clips_.erase(image);
  }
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

// A name defined a second time keeps the first clip: its properties are still handed out, but the
// answer is StatErrExists, so the caller can tell that nothing was added.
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

// An image handle does not say which clip it came from, so heldImages is asked. The entry outlasts
// the release: a second release of the same image still finds the clip, and the clip's held_ then
// refuses it with StatErrBadHandle.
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

// Zero tells the plug-in to carry on, so the host does not cut a render short.
int abortRender(ofx::ImageEffectHandle) { return 0; }

}  // namespace

// Filled by position, so the entries must keep the order of the fields in ImageEffectSuiteV1.
// Entries with the same signature could be swapped without the compiler noticing.
const ofx::ImageEffectSuiteV1 ofx_host::ImageEffectSuite = {
    getPropertySet,     getParamSet,      clipDefine,       clipGetHandle,
    clipGetPropertySet, clipGetImage,     clipReleaseImage, clipGetRegionOfDefinition,
    abortRender,        imageMemoryAlloc, imageMemoryFree,  imageMemoryLock,
    imageMemoryUnlock};

// ---- Clips --------------------------------------------------------------------------------------

ofx::ImageClipHandle OfxClip::handle() const {
  // The handle is the clip's own address. It holds because OfxEffect keeps its clips behind
  // unique_ptr, so a growing clip list does not move them.
  return reinterpret_cast<ofx::ImageClipHandle>(const_cast<OfxClip*>(this));
}

OfxClip* OfxClip::from(ofx::ImageClipHandle handle) { return reinterpret_cast<OfxClip*>(handle); }

OfxClip::~OfxClip() {
  for (const auto& [properties, image] : held_) heldImages().remove(properties);
  for (const Image& image : released_) heldImages().remove(image.properties.get());
}

// Raising the generation marks the sets filled for the earlier image as stale. A set the plug-in
// still holds keeps its old values until it is released and fetched again.
void OfxClip::setImage(const OfxHandedImage& handed) {
  {
    const std::lock_guard lock(mutex_);
    handed_ = handed;
    ++generation_;
    timesAsked_.clear();
  }
  // The clip may declare something other than what its image carries: with clipDepth at byte and
  // depth at float, the clip says byte and the fetched image says float.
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

ofx::Status OfxClip::getImage(double time, ofx::PropertySetHandle* image) {
  // The callback runs from a copy, so a setImage on another thread cannot replace the function
  // while it is running.
  std::function<void()> whileFetching;
  {
    const std::lock_guard lock(mutex_);
    whileFetching = handed_.whileFetching;
  }
  if (whileFetching) whileFetching();  // outside the lock: other threads fetch meanwhile
  const std::lock_guard lock(mutex_);
  // Recorded before the delivery is looked at, so fetches that end without an image count in
  // timesAsked too.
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
  // A set is made only when no released one is waiting. Two images held at once therefore need two
  // sets, while fetching and releasing in turn goes on using one.
  if (released_.empty()) {
    handedOver.properties = std::make_unique<OfxPropertySet>();
    heldImages().add(handedOver.properties.get(), this);
  } else {
    handedOver = std::move(released_.back());
    released_.pop_back();
  }
  if (handedOver.generation != generation_) fill(handedOver);
  // Read before handedOver is moved away. Moving the unique_ptr leaves the set at its address,
  // which serves both as the key in held_ and as the handle given out.
  OfxPropertySet* properties = handedOver.properties.get();
  held_.emplace(properties, std::move(handedOver));
  *image = properties->handle();
  return ofx::StatOK;
}

// Expects mutex_ to be held by the caller, since it reads handed_ and generation_; the mutex is
// not recursive, so it must not be locked again here.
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
  image.generation = generation_;
}

// Only an image now in held_ can be released. Its set moves to released_ with its generation, by
// which the next getImage decides whether to fill it again.
ofx::Status OfxClip::releaseImage(ofx::PropertySetHandle image) {
  const std::lock_guard lock(mutex_);
  const auto held = held_.find(OfxPropertySet::from(image));
  if (held == held_.end()) return ofx::StatErrBadHandle;
  released_.push_back(std::move(held->second));
  held_.erase(held);
  return ofx::StatOK;
}

// Image bounds are in pixels at the render scale, so dividing by the scale gives canonical
// coordinates: x from 100 to 300 at a scale of 0.5 becomes 200 to 600. A scale missing from the
// list counts as 1.
ofx::RectD OfxClip::regionOfDefinition() const {
  const std::lock_guard lock(mutex_);
  if (handed_.regionOfDefinition) return *handed_.regionOfDefinition;
  const double sx = handed_.renderScale.size() > 0 ? handed_.renderScale[0] : 1.0;
  const double sy = handed_.renderScale.size() > 1 ? handed_.renderScale[1] : 1.0;
  return {handed_.bounds.x1 / sx, handed_.bounds.y1 / sy, handed_.bounds.x2 / sx,
          handed_.bounds.y2 / sy};
}

int OfxClip::imagesHeld() const {
  const std::lock_guard lock(mutex_);
  return static_cast<int>(held_.size());
}

std::vector<double> OfxClip::timesAsked() const {
  const std::lock_guard lock(mutex_);
  return timesAsked_;
}

// ---- Effects ------------------------------------------------------------------------------------

ofx::ImageEffectHandle OfxEffect::handle() const {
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

// Does not look for an existing clip of that name; clipDefine does so first. With two of one name,
// clip() would find the earlier.
OfxClip* OfxEffect::defineClip(const std::string& name) {
  clips_.push_back(std::make_unique<OfxClip>(name, this));
  OfxClip* clip = clips_.back().get();
  clip->properties().setString(PropTypeName, "OfxTypeClip");
  clip->properties().setString(ofx::PropName, name);
  return clip;
}

// Times ofxComponentCount this gives the bytes of a pixel: float RGBA is 4 * 4 = 16, half RGB is 2
// * 3 = 6.
uint32_t ofxDepthBytes(const std::string& depth) {
  if (depth == ofx::BitDepthByte) return 1;
  if (depth == ofx::BitDepthShort || depth == ofx::BitDepthHalf) return 2;
  if (depth == ofx::BitDepthFloat) return 4;
  return 0;
}

uint32_t ofxComponentCount(const std::string& components) {
  if (components == ofx::ImageComponentRgba) return 4;
  if (components == ofx::ImageComponentRgb) return 3;
  if (components == ofx::ImageComponentAlpha) return 1;
  return 0;
}

}  // namespace ds::test
