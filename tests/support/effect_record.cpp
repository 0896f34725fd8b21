/*
 * Builds a record as raw bytes, written as 32-bit words at fixed offsets. The constructor fills
 * the record and a separate 40-byte header with different junk and links them by a 32-bit address.
 * fromCall() then overwrites the fields a call defines, so whatever it does not set keeps the
 * junk. A call that a record cannot express aborts the test program.
 */
#include "tests/support/effect_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/effect_params.h"
#include "interface/le32.h"
#include "render/frame_view.h"

namespace ds::test {
namespace {

namespace ep = effect_params;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "EffectRecord: %s\n", what);
  std::abort();
}

// Test frames are mapped low enough for a 32-bit pointer (GuardedBuffer::address32).
uint32_t address32Of(const void* pointer) {
  const auto address = reinterpret_cast<uintptr_t>(pointer);
  // A null pointer passes and becomes 0.
  if (address > UINT32_MAX) fail("a frame above 4 GiB cannot be named in a record");
  return static_cast<uint32_t>(address);
}

}  // namespace

// The header has an allocation of its own, so the address stored in the record stays valid when
// the EffectRecord is moved.
EffectRecord::EffectRecord()
    : bytes_(ep::RecordSize, 0xC5), header_(std::make_unique<GuardedBuffer>(40)) {
  std::memset(header_->data(), 0x77, header_->size());
  set(ep::OffsetFrameHeader, header_->address32());
}

EffectRecord EffectRecord::fromCall(const TransitionCall& call) {
  if (call.bytesPerPixel != PackedBgrBytesPerPixel) fail("a record's frames have 3-byte pixels");
  if (call.frameWidth > 0 &&
      static_cast<uint64_t>(call.rowPitch) != rowPitchFor(call.frameWidth, call.bytesPerPixel)) {
    fail("a record's frames have the pitch of their width");
  }
  EffectRecord record;
  record.setHeaderWidth(call.frameWidth);
  record.set(ep::OffsetOutput, address32Of(call.output));
  record.set(ep::OffsetSourceA, address32Of(call.sourceA));
  record.set(ep::OffsetSourceB, address32Of(call.sourceB));
  record.setRegion({call.regionX, call.regionY, call.regionWidth, call.regionHeight});
  record.setProgress(call.progress);
  record.set(ep::OffsetDirection, call.direction);
  record.set(ep::OffsetOptions, call.options);
  record.set(ep::OffsetMaskValue, call.maskValue);
  record.set(ep::OffsetCompositeValue, call.compositeValue);
  return record;
}

void EffectRecord::set(size_t offset, uint32_t value) { writeLe32(bytes_.data(), offset, value); }

void EffectRecord::setProgress(float progress) {
  // The float's bits are stored, not its value converted: 0.5 becomes 0x3F000000, and a NaN goes
  // through unchanged.
  uint32_t bits;
  std::memcpy(&bits, &progress, sizeof bits);
  set(ep::OffsetProgress, bits);
}

// Nothing is clamped: an x of -1 is stored as 0xFFFFFFFF, so regions outside the frame can be
// described.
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
