// The description lmDLLGetEffInfo must write, worked out by hand from the record's layout, for the
// linked-in export and the module's alike: three texts and nine words at their offsets, and
// every other byte left as the host filled it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "interface/le32.h"
#include "tests/support/test_frames.h"

namespace ds::test {

// A host's record, longer than the 268 bytes written, filled before the call.
inline constexpr size_t DescriptionRecordBytes = 300;
inline constexpr uint8_t HostFill = 0xAA;

// The host's bytes between and after the fields: the ones a fault would spoil.
inline constexpr std::pair<size_t, size_t> HostByteRanges[] = {
    {25, 44}, {194, 195}, {224, 247}, {252, 263}, {268, 299}};

inline std::vector<uint8_t> expectedDescription() {
  std::vector<uint8_t> record(DescriptionRecordBytes, HostFill);
  const struct {
    size_t offset;
    const char* text;
  } texts[] = {
      {0, "Stretch"}, {45, "Diagonal-Stretch"}, {65, "Va shrinks diagonally out of the frame."}};
  for (const auto& t : texts) std::memcpy(&record[t.offset], t.text, std::strlen(t.text) + 1);
  const struct {
    size_t offset;
    uint32_t value;
  } words[] = {{196, 0}, {200, 0xF0}, {204, 64}, {208, 64}, {212, 0x73},
               {216, 0}, {220, 0},    {248, 0},  {264, 40}};
  for (const auto& w : words) writeLe32(record.data(), w.offset, w.value);
  return record;
}

inline ::testing::AssertionResult describedAsExpected(const std::vector<uint8_t>& record) {
  for (const auto& [first, last] : HostByteRanges) {
    for (size_t i = first; i <= last; ++i) {
      if (record[i] != HostFill) {
        return ::testing::AssertionFailure() << "the host's byte " << i << " was written";
      }
    }
  }
  return sameBytes(record.data(), expectedDescription().data(), DescriptionRecordBytes,
                   "description");
}

// Describes into a fresh record `calls` times, each call answering 1, and checks the record.
template <typename Describe>
::testing::AssertionResult describesAsExpected(Describe describe, int calls = 1) {
  std::vector<uint8_t> record(DescriptionRecordBytes, HostFill);
  for (int i = 0; i < calls; ++i) {
    const int32_t answer = describe(record.data());
    if (answer != 1) return ::testing::AssertionFailure() << "answered " << answer;
  }
  return describedAsExpected(record);
}

}  // namespace ds::test
