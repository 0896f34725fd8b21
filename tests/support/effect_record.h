// An EffectParams record built byte by byte, the way a host lays it out: every field at its
// offset, the reserved fields full of junk, 32-bit frame pointers, and a bitmap header of its
// own whose width word is the only field the plug-in may read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "interface/ds_abi.h"
#include "render/transition.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/test_frames.h"

namespace ds::test {

// lmDLLApplyEffect, linked in or bound from the module's file.
using ApplyEffectFunction = int32_t(DS_CALL*)(int32_t render, const void* params,
                                              uint32_t hostContext);

class EffectRecord {
 public:
  // The record a host writes for `call`: its frames (a null pointer as 0), its frame width in
  // the header, region, progress, direction, options, mask and composite values. A record
  // states no pitch or pixel size: the call must have 3-byte pixels and, for a positive width,
  // the pitch that width has (rowPitchFor). The host context is not part of the record.
  static EffectRecord fromCall(const TransitionCall& call);

  // Overwrites one field, for the records a host should not send.
  void set(size_t offset, uint32_t value);
  void setProgress(float progress);
  void setRegion(RegionSpec region);
  void setHeaderWidth(int32_t width);

  const void* data() const { return bytes_.data(); }

 private:
  EffectRecord();

  std::vector<uint8_t> bytes_;
  std::unique_ptr<GuardedBuffer> header_;  // like the frames, addressable in 32 bits
};

}  // namespace ds::test
