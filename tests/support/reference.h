// A trivial reference of the effect, written straight from the rules and sharing no code with
// the product, against which the real renderer and scaler are checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/transition.h"

namespace ds::test {

// The float with these IEEE 754 bits, as a host writes it into its record.
inline float floatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The source index that destination index `index` samples when `sourceSize` is stepped
// into `destinationSize` (8-bit fixed point, truncated step).
uint64_t referenceSampleIndex(uint64_t index, uint64_t sourceSize, uint64_t destinationSize);

void referenceScale(uint32_t bytesPerPixel, const uint8_t* source, ptrdiff_t sourcePitch,
                    uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                    ptrdiff_t destinationPitch, int32_t destinationWidth,
                    int32_t destinationHeight);

struct ReferenceFrame {
  enum class Kind { Invalid, Empty, CopyA, CopyB, Composition };
  Kind kind = Kind::Invalid;
  bool masked = false;  // the composition goes through the host compositor
  int32_t splitX = 0;
  int32_t splitY = 0;
  int32_t stretchX = 0, stretchY = 0, stretchWidth = 0, stretchHeight = 0;
  // h rows of n * w bytes, n the call's bytes per pixel: what the whole region shows (the
  // composition, or the copied source), also for a call that draws a window of it.
  std::vector<uint8_t> regionPixels;
  // h rows of w bytes: 0 inside the stretch rectangle, 255 elsewhere (compositions only).
  std::vector<uint8_t> coverage;
};

// What one call must produce. Reads the frames only for a valid call. A masked composition is
// invalid but of whole regions of 3-byte frames at a positive pitch: the host library composes
// those only. A call whose window is empty draws nothing.
ReferenceFrame referenceFrame(const TransitionCall& call);

// Our stand-in of the host library, from its rules: a pixel with coverage 0 whose nearest pixel
// with nonzero coverage, looking along its row and its column within the region, is d <= width
// steps away gets the weight max(1, 255 * (width - d + 1) / width rounded half up); others 0.
std::vector<uint8_t> referenceBorderWeights(const std::vector<uint8_t>& coverage, int32_t w,
                                            int32_t h, uint32_t borderWidth);

// The region the stand-in writes from `composition` (h rows of 3w bytes): weighted pixels in
// `colour` (0x00RRGGBB, blue byte first), solid or, when `soft`, blended by weight / 255.
std::vector<uint8_t> referenceHostOutput(const std::vector<uint8_t>& composition,
                                         const std::vector<uint8_t>& coverage, int32_t w, int32_t h,
                                         uint32_t borderWidth, uint32_t colour, bool soft);

// What the region shows after `call`, h rows of n * w bytes: the composition or the copy, with
// the stand-in's border when the call is masked; empty when the call draws nothing.
std::vector<uint8_t> referenceRegionShown(const TransitionCall& call);
// The same from the call's reference frame, already worked out.
std::vector<uint8_t> referenceRegionShown(const TransitionCall& call, const ReferenceFrame& frame);

// The output as it must be after `call`: `before`, the output's bytes before the call, with the
// region shown (its window alone, for a call with one) written at the call's own pitch (a call
// may claim a narrower frame than the buffers hold). call.output lies `outputOffset` bytes into
// `before`: its last row, for rows at falling addresses.
std::vector<uint8_t> referenceOutput(const TransitionCall& call, const ReferenceFrame& frame,
                                     std::vector<uint8_t> before, size_t outputOffset = 0);

}  // namespace ds::test
