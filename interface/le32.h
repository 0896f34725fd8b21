// Little-endian 32-bit words at byte offsets of a host record. Records are never overlaid
// with a C struct: the host's layout is bytes, and its pointers are 32 bits wide.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds {

inline uint32_t readLe32(const void* record, size_t offset) {
  const auto* bytes = static_cast<const uint8_t*>(record) + offset;
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline int32_t readLe32Signed(const void* record, size_t offset) {
  return static_cast<int32_t>(readLe32(record, offset));
}

inline void writeLe32(void* record, size_t offset, uint32_t value) {
  auto* bytes = static_cast<uint8_t*>(record) + offset;
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace ds
