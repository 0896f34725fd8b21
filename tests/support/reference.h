// A trivial reference of the effect, written straight from the rules and sharing no code with
// the product, against which the real renderer and scaler are checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/transition.h"

namespace ds::test {

// The source index that destination index `index` samples when `sourceSize` is stepped
// into `destinationSize` (8-bit fixed point, truncated step).
uint64_t referenceSampleIndex(uint64_t index, uint64_t sourceSize, uint64_t destinationSize);

void referenceScale(uint32_t bytesPerPixel, const uint8_t* source, size_t sourcePitch,
                    uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                    size_t destinationPitch, int32_t destinationWidth, int32_t destinationHeight);

struct ReferenceFrame {
  enum class Kind { Invalid, Empty, CopyA, CopyB, Composition };
  Kind kind = Kind::Invalid;
  bool masked = false;  // the composition goes through the host compositor
  int32_t splitX = 0;
  int32_t splitY = 0;
  int32_t stretchX = 0, stretchY = 0, stretchWidth = 0, stretchHeight = 0;
  // h rows of 3 * w bytes: what the region shows (the composition, or the copied source).
  std::vector<uint8_t> regionPixels;
  // h rows of w bytes: 0 inside the stretch rectangle, 255 elsewhere (compositions only).
  std::vector<uint8_t> coverage;
};

// What one call must produce. Reads the frames only for a valid call.
ReferenceFrame referenceFrame(const TransitionCall& call);

}  // namespace ds::test
