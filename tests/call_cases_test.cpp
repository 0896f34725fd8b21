// The cases every entry shares (support/call_cases), each group run as one test on each entry of
// this program: the typed and the exported entry in the unit tests, the module loaded from its
// file in the module's tests under Wine, the frei0r plug-in in its own.
#include "tests/support/call_cases.h"

#include <gtest/gtest.h>

namespace ds::test {
namespace {

class CallCaseTest : public ::testing::TestWithParam<CaseOnEntry> {};

TEST_P(CallCaseTest, Holds) { runCaseGroup(GetParam()); }

INSTANTIATE_TEST_SUITE_P(CallCases, CallCaseTest,
                         ::testing::ValuesIn(casesOnEntries(sharedCallCases(),
                                                            entriesOfThisProgram())),
                         caseTestName);

}  // namespace
}  // namespace ds::test
