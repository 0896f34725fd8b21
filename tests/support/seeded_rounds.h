// Random tests in rounds, each round drawing from a generator seeded with the round's own
// number, so that a failing round replays alone, without the rounds before it:
//   DS_TEST_ROUND=N    runs round N only (with --gtest_filter naming the test)
//   DS_TEST_ROUNDS=N   runs rounds 0 to N - 1 in place of the test's own count, for longer runs
// A failure names its round and the command line that replays it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace ds::test {

// The variable's value as a round number or count; -1 when unset, a failure when malformed.
inline int64_t roundNumberFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return -1;
  char* end = nullptr;
  const long long number = std::strtoll(value, &end, 10);
  if (*end != '\0' || number < 0) {
    ADD_FAILURE() << name << "=" << value << " is not a round number";
    return -1;
  }
  return number;
}

// The generator of round `number`: a std::mt19937 seeded with the number. runSeededRounds gives
// each round its own; a table of cases drawn ahead of the tests (each case a test of its own,
// named by its number) draws case N from roundGenerator(N), so that it too is drawn alone.
inline std::mt19937 roundGenerator(int64_t number) {
  return std::mt19937(static_cast<uint32_t>(number));
}

// Calls round(random, number) for each round, random roundGenerator(number).
// Stops at the first round with a fatal failure (an ASSERT inside round).
template <typename Round>
void runSeededRounds(int64_t rounds, Round round) {
  int64_t first = 0;
  int64_t last = rounds;
  if (const int64_t count = roundNumberFromEnvironment("DS_TEST_ROUNDS"); count >= 0) {
    last = count;
  }
  if (const int64_t only = roundNumberFromEnvironment("DS_TEST_ROUND"); only >= 0) {
    first = only;
    last = only + 1;
  }
  if (::testing::Test::HasFailure()) return;  // a malformed variable
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  for (int64_t number = first; number < last; ++number) {
    SCOPED_TRACE(::testing::Message() << "round " << number << ", seed " << number
                                      << "; replay it alone: DS_TEST_ROUND=" << number
                                      << " <test program> --gtest_filter=" << filter);
    std::mt19937 random = roundGenerator(number);
    round(random, number);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace ds::test
