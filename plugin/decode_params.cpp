/*
 * Gathers the fields of the host's record into frames, region and settings, from which
 * makeTransitionCall builds the core's call. The frame width alone comes from the frame header,
 * which the record only points to, and the row pitch is derived from it. `*call` is written only
 * on success, so a refusal leaves it as the caller had it.
 */
#include "plugin/decode_params.h"

#include <cstdint>
#include <cstring>

#include "interface/effect_params.h"
#include "interface/le32.h"
#include "render/frame_view.h"
#include "render/transition_call.h"

namespace ds {
namespace {

// Widened through uintptr_t without a sign, so an address from 0x80000000 up keeps its upper half
// zero in a 64-bit build.
template <typename T>
T* pointerAt(const void* record, size_t offset) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(readLe32(record, offset)));
}

}  // namespace

bool decodeRecordCall(const void* params, uint32_t hostContext, TransitionCall* call) {
  namespace ep = effect_params;
  if (params == nullptr) return false;
  const uint8_t* frameHeader = pointerAt<const uint8_t>(params, ep::OffsetFrameHeader);
  // The width is read through this pointer below; the three frame pointers are only stored here.
  if (frameHeader == nullptr) return false;

  CallFrames frames;
  frames.output = pointerAt<uint8_t>(params, ep::OffsetOutput);
  frames.sourceA = pointerAt<const uint8_t>(params, ep::OffsetSourceA);
  frames.sourceB = pointerAt<const uint8_t>(params, ep::OffsetSourceB);
  // Signed, so a negative width stays negative and gets pitch 0; a width of 5 gives 15 bytes,
  // padded to 16.
  frames.frameWidth = readLe32Signed(frameHeader, ep::OffsetHeaderWidth);
  // The host's rows are B,G,R bytes padded to four; a width of 0 or below is refused later.
  frames.rowPitch =
      frames.frameWidth > 0 ? rowPitchFor(frames.frameWidth, PackedBgrBytesPerPixel) : 0;
  frames.bytesPerPixel = PackedBgrBytesPerPixel;
  CallSettings settings;
  settings.direction = readLe32(params, ep::OffsetDirection);
  settings.options = readLe32(params, ep::OffsetOptions);
  settings.compositeValue = readLe32(params, ep::OffsetCompositeValue);
  settings.maskValue = readLe32(params, ep::OffsetMaskValue);
  // The record holds the float's bits; copy them rather than cast the pointer.
  const uint32_t progressBits = readLe32(params, ep::OffsetProgress);
  std::memcpy(&settings.progress, &progressBits, sizeof progressBits);
  CallRegion region;
  region.x = readLe32Signed(params, ep::OffsetRegionX);
  region.y = readLe32Signed(params, ep::OffsetRegionY);
  region.width = readLe32Signed(params, ep::OffsetRegionWidth);
  region.height = readLe32Signed(params, ep::OffsetRegionHeight);
  settings.hostContext = hostContext;
  *call = makeTransitionCall(frames, region, settings);
  return true;
}

}  // namespace ds
