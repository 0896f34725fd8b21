// The description export linked in; the module's own is checked the same way under Wine
// (module_host_test.cpp), against the same bytes (support/effect_description.h).
#include <gtest/gtest.h>

#include "interface/exports.h"
#include "tests/support/effect_description.h"

namespace ds::test {
namespace {

TEST(GetEffInfo, FillsTextsAndWordsAndNothingElse) {
  EXPECT_TRUE(describesAsExpected(&lmDLLGetEffInfo));
}

TEST(GetEffInfo, RepeatedCallsWriteTheSameBytes) {
  EXPECT_TRUE(describesAsExpected(&lmDLLGetEffInfo, 2));
}

TEST(GetEffInfo, NullRecordAnswersOne) { EXPECT_EQ(lmDLLGetEffInfo(nullptr), 1); }

}  // namespace
}  // namespace ds::test
