// The masked path: the composition goes to a scratch frame and the host library produces the
// output from it and a coverage mask.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/global_memory.h"
#include "render/frame_view.h"
#include "render/geometry.h"

namespace ds {

// Windows global memory with the answers the masked path relies on: alloc answers null on
// failure, lock answers null on failure; the answers of unlock and free are not examined.
class GlobalMemory {
 public:
  virtual platform::GlobalHandle alloc(uint32_t flags, uint32_t sizeBytes) = 0;
  virtual void* lock(platform::GlobalHandle handle) = 0;
  virtual void unlock(platform::GlobalHandle handle) = 0;
  virtual void free(platform::GlobalHandle handle) = 0;

 protected:
  ~GlobalMemory() = default;
};

// The two routines of the host library, with the arguments of HostPrepareMask and HostComposite
// (interface/host_library.h) in their order.
class HostLibrary {
 public:
  virtual int32_t prepareMask(const uint8_t* coverageMask, uint8_t* preparedMask,
                              int32_t regionWidth, int32_t regionHeight, uint32_t maskValue,
                              uint32_t options, uint32_t hostContext) = 0;
  virtual int32_t composite(uint8_t* outputRegion, const uint8_t* workFrame,
                            const uint8_t* preparedMask, uint32_t compositeValue,
                            int32_t regionWidth, int32_t regionHeight, uint32_t rowPitch,
                            int32_t hostMaskSet, int32_t maskValueSet) = 0;

 protected:
  ~HostLibrary() = default;
};

// What the masked path reaches outside the core. Tests put recorders here; a null services
// pointer, or a null member, means the platform's global memory and the linked host library.
struct MaskedServices {
  GlobalMemory* memory = nullptr;
  HostLibrary* host = nullptr;
};

struct MaskedHandover {
  CompositionLayout layout;
  int32_t regionWidth = 0;  // both > 0
  int32_t regionHeight = 0;
  size_t rowPitch = 0;
  uint8_t* outputRegion = nullptr;  // the output's first region pixel; only the host writes it
  // Views of the region's first pixel in the two sources: the one the background runs come from
  // and the one that is stretched (drawComposition's background and stretch).
  ConstFrameView background{};
  ConstFrameView stretch{};
  uint32_t options = 0;
  uint32_t maskValue = 0;
  uint32_t compositeValue = 0;
  uint32_t hostContext = 0;
};

// Answers 1 once HostComposite has returned; -1 when the buffers cannot be sized in 32 bits or
// obtained, or HostPrepareMask answers a negative value, and then the output is untouched.
int32_t renderMasked(const MaskedHandover& handover, const MaskedServices* services);

}  // namespace ds
