#include "render/masked_output.h"

#include <cstring>

#include "interface/effect_bits.h"
#include "interface/host_library.h"
#include "interface/status.h"
#include "render/composition.h"

namespace ds {
namespace {

// Marks background pixels in the coverage mask: its low byte is the fill byte.
constexpr int32_t MaskFill = 255;

// Movable and zero-filled: the masks start as 0 and the work frame's row ends stay 0.
constexpr uint32_t ScratchFlags = platform::GmemMoveable | platform::GmemZeroInit;

class SystemGlobalMemory final : public GlobalMemory {
 public:
  platform::GlobalHandle alloc(uint32_t flags, uint32_t sizeBytes) override {
    return platform::globalAlloc(flags, sizeBytes);
  }
  void* lock(platform::GlobalHandle handle) override { return platform::globalLock(handle); }
  void unlock(platform::GlobalHandle handle) override { platform::globalUnlock(handle); }
  void free(platform::GlobalHandle handle) override { platform::globalFree(handle); }
};

class LinkedHostLibrary final : public HostLibrary {
 public:
  int32_t prepareMask(const uint8_t* coverageMask, uint8_t* preparedMask, int32_t regionWidth,
                      int32_t regionHeight, uint32_t maskValue, uint32_t options,
                      uint32_t hostContext) override {
    return HostPrepareMask(coverageMask, preparedMask, regionWidth, regionHeight, maskValue,
                           options, hostContext);
  }
  int32_t composite(uint8_t* outputRegion, const uint8_t* workFrame, const uint8_t* preparedMask,
                    uint32_t compositeValue, int32_t regionWidth, int32_t regionHeight,
                    uint32_t rowPitch, int32_t hostMaskSet, int32_t maskValueSet) override {
    return HostComposite(outputRegion, workFrame, preparedMask, compositeValue, regionWidth,
                         regionHeight, rowPitch, hostMaskSet, maskValueSet);
  }
};

struct ScratchSizes {
  uint32_t maskBytes = 0;
  uint32_t workFrameBytes = 0;
};

// Global memory takes 32-bit sizes. Every factor is below 2^33, so the 64-bit products are exact.
bool sizeScratch(const MaskedHandover& handover, ScratchSizes* sizes) {
  constexpr uint64_t Limit = UINT32_MAX;
  if (handover.rowPitch > Limit) return false;
  const auto w = static_cast<uint64_t>(static_cast<uint32_t>(handover.regionWidth));
  const auto h = static_cast<uint64_t>(static_cast<uint32_t>(handover.regionHeight));
  const uint64_t maskBytes = w * h;
  const uint64_t workFrameBytes = uint64_t{handover.rowPitch} * h;
  if (maskBytes > Limit || workFrameBytes > Limit) return false;
  sizes->maskBytes = static_cast<uint32_t>(maskBytes);
  sizes->workFrameBytes = static_cast<uint32_t>(workFrameBytes);
  return true;
}

struct ScratchBlock {
  platform::GlobalHandle handle = nullptr;
  uint8_t* bytes = nullptr;  // set while the block is locked
};

// Allocates and locks at once. A block that is allocated but will not lock keeps its handle, so
// that it is still freed.
bool obtain(GlobalMemory& memory, uint32_t sizeBytes, ScratchBlock* block) {
  block->handle = memory.alloc(ScratchFlags, sizeBytes);
  if (block->handle == nullptr) return false;
  block->bytes = static_cast<uint8_t*>(memory.lock(block->handle));
  return block->bytes != nullptr;
}

void release(GlobalMemory& memory, const ScratchBlock& block) {
  if (block.handle == nullptr) return;
  if (block.bytes != nullptr) memory.unlock(block.handle);
  memory.free(block.handle);
}

// The background runs are exactly the pixels outside stretchRect, rows 0 to splitY - 1 first:
// each row of a run is one span of fill bytes; stretchRect keeps the zeros of the allocation.
void fillCoverage(const CompositionLayout& layout, int32_t regionWidth, uint8_t* coverageMask) {
  const auto maskPitch = static_cast<size_t>(regionWidth);
  for (const Rect& run : layout.backgroundRuns) {
    if (run.empty()) continue;
    uint8_t* line = coverageMask + static_cast<size_t>(run.y) * maskPitch + run.x;
    for (int32_t row = 0; row < run.height; ++row, line += maskPitch) {
      std::memset(line, MaskFill & 0xFF, static_cast<size_t>(run.width));
    }
  }
}

}  // namespace

int32_t renderMasked(const MaskedHandover& handover, const MaskedServices* services) {
  ScratchSizes sizes;
  if (!sizeScratch(handover, &sizes)) return StatusFailure;

  SystemGlobalMemory systemMemory;
  LinkedHostLibrary linkedHost;
  GlobalMemory& memory =
      services != nullptr && services->memory != nullptr ? *services->memory : systemMemory;
  HostLibrary& host =
      services != nullptr && services->host != nullptr ? *services->host : linkedHost;

  const int32_t w = handover.regionWidth;
  const int32_t h = handover.regionHeight;
  int32_t status = StatusFailure;
  ScratchBlock coverageMask, preparedMask, workFrame;
  if (obtain(memory, sizes.maskBytes, &coverageMask) &&
      obtain(memory, sizes.maskBytes, &preparedMask) &&
      obtain(memory, sizes.workFrameBytes, &workFrame)) {
    // A single row's pitch is never stepped by (and may exceed a ptrdiff_t on a 32-bit target).
    const auto workPitch = static_cast<ptrdiff_t>(h > 1 ? handover.rowPitch : 0);
    drawComposition(handover.layout, handover.background, handover.stretch, w, h,
                    FrameView{workFrame.bytes, workPitch, PackedBgrBytesPerPixel}, Rect{0, 0, w, h},
                    rowStoresForRegion(w, h, PackedBgrBytesPerPixel));
    // Only now, so that the host never sees a partly filled mask.
    fillCoverage(handover.layout, w, coverageMask.bytes);
    const int32_t prepared =
        host.prepareMask(coverageMask.bytes, preparedMask.bytes, w, h, handover.maskValue,
                         handover.options, handover.hostContext);
    if (prepared >= 0) {
      // The host's answer tells nothing the caller could act on.
      host.composite(handover.outputRegion, workFrame.bytes, preparedMask.bytes,
                     handover.compositeValue, w, h, static_cast<uint32_t>(handover.rowPitch),
                     (handover.options & OptHostMask) != 0 ? 1 : 0,
                     handover.maskValue != 0 ? 1 : 0);
      status = StatusSuccess;
    }
  }
  // Reverse order of allocation; after a failed step only what was obtained.
  release(memory, workFrame);
  release(memory, preparedMask);
  release(memory, coverageMask);
  return status;
}

}  // namespace ds
