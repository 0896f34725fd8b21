// An EffectParams record built byte by byte, the way a host lays it out: every field at its
// offset, the reserved fields full of junk, 32-bit frame pointers, and a bitmap header of its
// own whose width word is the only field the plug-in may read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/guarded_buffer.h"
#include "tests/support/test_frames.h"

namespace ds::test {

class EffectRecord {
 public:
  // Names the three frames, their width, CornerX0Y0, no options, mask value 0, progress 0 and
  // an empty region at the origin.
  explicit EffectRecord(const TestFrames& frames);

  void set(size_t offset, uint32_t value);
  void setProgress(float progress);
  void setRegion(RegionSpec region);
  void setHeaderWidth(int32_t width);

  const void* data() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
  std::unique_ptr<GuardedBuffer> header_;  // like the frames, addressable in 32 bits
};

}  // namespace ds::test
