#include "tests/support/effect_record.h"

#include <cstring>

#include "interface/effect_bits.h"
#include "interface/effect_params.h"
#include "interface/le32.h"

namespace ds::test {

namespace ep = effect_params;

EffectRecord::EffectRecord(const TestFrames& frames)
    : bytes_(ep::RecordSize, 0xC5), header_(std::make_unique<GuardedBuffer>(40)) {
  std::memset(header_->data(), 0x77, header_->size());
  setHeaderWidth(frames.frameWidth());
  set(ep::OffsetOutput, frames.outputAddress());
  set(ep::OffsetFrameHeader, header_->address32());
  set(ep::OffsetSourceA, frames.sourceAAddress());
  set(ep::OffsetSourceB, frames.sourceBAddress());
  set(ep::OffsetDirection, CornerX0Y0);
  set(ep::OffsetOptions, 0);
  set(ep::OffsetCompositeValue, 0xDEADBEEF);
  set(ep::OffsetMaskValue, 0);
  setProgress(0.0f);
  setRegion(RegionSpec{});
}

void EffectRecord::set(size_t offset, uint32_t value) { writeLe32(bytes_.data(), offset, value); }

void EffectRecord::setProgress(float progress) {
  uint32_t bits;
  std::memcpy(&bits, &progress, sizeof bits);
  set(ep::OffsetProgress, bits);
}

void EffectRecord::setRegion(RegionSpec region) {
  set(ep::OffsetRegionX, static_cast<uint32_t>(region.x));
  set(ep::OffsetRegionY, static_cast<uint32_t>(region.y));
  set(ep::OffsetRegionWidth, static_cast<uint32_t>(region.width));
  set(ep::OffsetRegionHeight, static_cast<uint32_t>(region.height));
}

void EffectRecord::setHeaderWidth(int32_t width) {
  writeLe32(header_->data(), ep::OffsetHeaderWidth, static_cast<uint32_t>(width));
}

}  // namespace ds::test
