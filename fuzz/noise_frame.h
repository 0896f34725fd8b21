// A frame for a fuzzed call: a guard-paged buffer filled with noise, and a copy of its bytes as
// they were before the call, to tell what the call wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/guarded_buffer.h"

namespace ds::fuzz {

struct NoiseFrame {
  NoiseFrame(size_t bytes, test::GuardedBuffer::Placement placement, std::mt19937& random)
      : buffer(bytes, placement) {
    for (size_t i = 0; i < bytes; ++i) buffer.data()[i] = static_cast<uint8_t>(random());
    snapshot();
  }
  uint32_t* pixels() const { return static_cast<uint32_t*>(static_cast<void*>(buffer.data())); }
  // Takes the bytes as they are now as the ones to compare with.
  void snapshot() { before.assign(buffer.data(), buffer.data() + buffer.size()); }
  bool unchanged() const { return std::memcmp(buffer.data(), before.data(), before.size()) == 0; }

  test::GuardedBuffer buffer;
  std::vector<uint8_t> before;
};

}  // namespace ds::fuzz
