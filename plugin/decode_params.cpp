#include "plugin/decode_params.h"

#include <cstdint>
#include <cstring>

#include "interface/effect_params.h"
#include "interface/le32.h"
#include "render/frame_view.h"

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

  TransitionCall decoded;
  decoded.output = pointerAt<uint8_t>(params, ep::OffsetOutput);
  decoded.sourceA = pointerAt<const uint8_t>(params, ep::OffsetSourceA);
  decoded.sourceB = pointerAt<const uint8_t>(params, ep::OffsetSourceB);
  decoded.frameWidth = readLe32Signed(frameHeader, ep::OffsetHeaderWidth);
  // The host's rows are B,G,R bytes padded to four; a width of 0 or below is refused later.
  decoded.rowPitch =
      decoded.frameWidth > 0 ? rowPitchFor(decoded.frameWidth, PackedBgrBytesPerPixel) : 0;
  decoded.bytesPerPixel = PackedBgrBytesPerPixel;
  decoded.direction = readLe32(params, ep::OffsetDirection);
  decoded.options = readLe32(params, ep::OffsetOptions);
  decoded.compositeValue = readLe32(params, ep::OffsetCompositeValue);
  decoded.maskValue = readLe32(params, ep::OffsetMaskValue);
  // The record holds the float's bits; copy them rather than cast the pointer.
  const uint32_t progressBits = readLe32(params, ep::OffsetProgress);
  std::memcpy(&decoded.progress, &progressBits, sizeof progressBits);
  decoded.regionX = readLe32Signed(params, ep::OffsetRegionX);
  decoded.regionY = readLe32Signed(params, ep::OffsetRegionY);
  decoded.regionWidth = readLe32Signed(params, ep::OffsetRegionWidth);
  decoded.regionHeight = readLe32Signed(params, ep::OffsetRegionHeight);
  decoded.hostContext = hostContext;
  *call = decoded;
  return true;
}

}  // namespace ds
