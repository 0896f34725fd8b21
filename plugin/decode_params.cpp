#include "plugin/decode_params.h"

#include <cstdint>
#include <cstring>

#include "interface/effect_params.h"
#include "interface/le32.h"
#include "render/frame_view.h"
#include "render/transition_call.h"

namespace ds {
namespace {

template <typename T>
T* pointerAt(const void* record, size_t offset) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(readLe32(record, offset)));
}

}  // namespace

bool decodeEffectParams(const void* params, uint32_t hostContext, TransitionCall* call) {
  namespace ep = effect_params;
  if (params == nullptr) return false;
  const uint8_t* frameHeader = pointerAt<const uint8_t>(params, ep::OffsetFrameHeader);
  if (frameHeader == nullptr) return false;

  const int32_t frameWidth = readLe32Signed(frameHeader, ep::OffsetHeaderWidth);
  // The record holds the float's bits; copy them rather than cast the pointer.
  const uint32_t progressBits = readLe32(params, ep::OffsetProgress);
  float progress;
  std::memcpy(&progress, &progressBits, sizeof progressBits);
  *call = makeTransitionCall(
      {.output = pointerAt<uint8_t>(params, ep::OffsetOutput),
       .sourceA = pointerAt<const uint8_t>(params, ep::OffsetSourceA),
       .sourceB = pointerAt<const uint8_t>(params, ep::OffsetSourceB),
       .frameWidth = frameWidth,
       // The host's rows are B,G,R bytes padded to four; a width of 0 or below is refused later.
       .rowPitch = frameWidth > 0 ? rowPitchFor(frameWidth, PackedBgrBytesPerPixel) : 0,
       .bytesPerPixel = PackedBgrBytesPerPixel},
      {.x = readLe32Signed(params, ep::OffsetRegionX),
       .y = readLe32Signed(params, ep::OffsetRegionY),
       .width = readLe32Signed(params, ep::OffsetRegionWidth),
       .height = readLe32Signed(params, ep::OffsetRegionHeight)},
      {.progress = progress,
       .direction = readLe32(params, ep::OffsetDirection),
       .options = readLe32(params, ep::OffsetOptions),
       .maskValue = readLe32(params, ep::OffsetMaskValue),
       .compositeValue = readLe32(params, ep::OffsetCompositeValue),
       .hostContext = hostContext});
  return true;
}

}  // namespace ds
