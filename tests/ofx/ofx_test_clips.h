// Our OpenFX host's clips, the images they hand over, and the effects (descriptors and
// instances) that hold clips and parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ofx/ofx_api.h"
#include "tests/ofx/ofx_test_parameters.h"
#include "tests/ofx/ofx_test_properties.h"

namespace ds::test {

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

// Bytes per component of an OFX depth, 0 for none we know.
uint32_t ofxDepthBytes(const std::string& depth);
// Components per pixel, 0 for none we know.
uint32_t ofxComponentCount(const std::string& components);

}  // namespace ds::test
