#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/effect_info.h"
#include "interface/exports.h"
#include "interface/le32.h"

namespace ds {
namespace {

// Byte ranges of the record that belong to the host and must come back as they went in.
struct Span {
  size_t first, last;
};
constexpr Span HostBytes[] = {{25, 44}, {194, 195}, {224, 247}, {252, 263}, {268, 299}};

std::vector<uint8_t> describedRecord(int calls) {
  std::vector<uint8_t> record(300, 0xAA);
  for (int i = 0; i < calls; ++i) EXPECT_EQ(lmDLLGetEffInfo(record.data()), 1);
  return record;
}

TEST(GetEffInfo, FillsTextsAndWordsAndNothingElse) {
  const std::vector<uint8_t> record = describedRecord(1);
  const struct {
    size_t offset;
    const char* text;
  } texts[] = {
      {0, "Stretch"}, {45, "Diagonal-Stretch"}, {65, "Va shrinks diagonally out of the frame."}};
  std::vector<bool> written(record.size(), false);
  for (const auto& t : texts) {
    const size_t length = std::strlen(t.text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[t.offset]), length), t.text);
    EXPECT_EQ(record[t.offset + length], 0) << t.text;
    for (size_t i = 0; i <= length; ++i) written[t.offset + i] = true;
  }
  const struct {
    size_t offset;
    uint32_t value;
  } words[] = {{196, 0}, {200, 0xF0}, {204, 64}, {208, 64}, {212, 0x73},
               {216, 0}, {220, 0},    {248, 0},  {264, 40}};
  for (const auto& w : words) {
    EXPECT_EQ(readLe32(record.data(), w.offset), w.value) << w.offset;
    for (size_t i = 0; i < 4; ++i) written[w.offset + i] = true;
  }
  for (const Span& span : HostBytes) {
    for (size_t i = span.first; i <= span.last; ++i) {
      EXPECT_EQ(record[i], 0xAA) << "host byte " << i;
      EXPECT_FALSE(written[i]);
    }
  }
}

TEST(GetEffInfo, RepeatedCallsWriteTheSameBytes) {
  EXPECT_EQ(describedRecord(2), describedRecord(1));
}

TEST(GetEffInfo, NullRecordAnswersOne) { EXPECT_EQ(lmDLLGetEffInfo(nullptr), 1); }

}  // namespace
}  // namespace ds
