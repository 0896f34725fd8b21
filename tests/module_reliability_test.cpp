// The real module under long runs of random records, with the real global memory and our
// LMO32.dll, and with its imports of both swapped for the counting wrappers of
// support/allocation_ledger: every call must answer and draw what the reference says, and leave
// no block of global memory behind, also when an allocation, a lock or the host library fails.
// Runs under Wine.
//
// The random runs are seeded rounds (support/seeded_rounds.h): DS_TEST_ROUNDS lengthens them,
// DS_TEST_ROUND replays one.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "interface/effect_bits.h"
#include "render/frame_view.h"
#include "tests/support/allocation_ledger.h"
#include "tests/support/call_cases.h"
#include "tests/support/loaded_module.h"
#include "tests/support/random_records.h"
#include "tests/support/reference.h"
#include "tests/support/seeded_rounds.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

size_t rowPitchOf(int32_t frameWidth) {
  return static_cast<size_t>(rowPitchFor(frameWidth, PackedBgrBytesPerPixel));
}

// ---- Checks of one call ----------------------------------------------------------------------

::testing::AssertionResult handedOverAsExpected(const Ledger& l, const TransitionCall& call,
                                                const Injection& injection, int32_t answer,
                                                const TestFrames& frames) {
  const auto w = static_cast<SIZE_T>(call.regionWidth);
  const auto h = static_cast<SIZE_T>(call.regionHeight);
  const SIZE_T pitch = rowPitchOf(call.frameWidth);
  // The steps reached before the injected failure, in the order of the masked path.
  const std::vector<Ledger::Request> wanted = {{0x42, w * h}, {0x42, w * h}, {0x42, pitch * h}};
  const int failingStep = injection.failAlloc != 0 ? injection.failAlloc : injection.failLock;
  const size_t stepsReached = failingStep != 0 ? static_cast<size_t>(failingStep) : 3;
  if (l.requests != std::vector<Ledger::Request>(wanted.begin(), wanted.begin() + stepsReached)) {
    return ::testing::AssertionFailure() << l.requests.size() << " blocks requested, not "
                                         << stepsReached << " of w x h, w x h, pitch x h bytes";
  }
  const uint64_t wantedLocks = injection.failAlloc != 0 ? stepsReached - 1 : stepsReached;
  if (l.call.lockCalls != wantedLocks) {
    return ::testing::AssertionFailure()
           << l.call.lockCalls << " locks, " << wantedLocks << " expected";
  }
  if (failingStep != 0) {
    if (answer != -1) return ::testing::AssertionFailure() << "answered " << answer;
    if (l.call.prepareCalls + l.call.compositeCalls != 0) {
      return ::testing::AssertionFailure() << "the host library was called";
    }
    return frames.untouched();
  }
  if (l.call.prepareCalls != 1 || !l.prepareSeen) {
    return ::testing::AssertionFailure() << l.call.prepareCalls << " calls of HostPrepareMask";
  }
  const Ledger::PrepareSeen& prepare = *l.prepareSeen;
  if (prepare.regionWidth != call.regionWidth || prepare.regionHeight != call.regionHeight ||
      prepare.maskValue != call.maskValue || prepare.options != call.options ||
      prepare.hostContext != call.hostContext) {
    return ::testing::AssertionFailure() << "HostPrepareMask's arguments";
  }
  if (prepare.coverage != referenceFrame(call).coverage) {
    return ::testing::AssertionFailure() << "the coverage mask differs from the reference";
  }
  if (injection.prepareAnswer.value_or(0) < 0) {
    if (answer != -1) return ::testing::AssertionFailure() << "answered " << answer;
    if (l.call.compositeCalls != 0) return ::testing::AssertionFailure() << "HostComposite called";
    return frames.untouched();
  }
  if (l.call.compositeCalls != 1 || !l.compositeSeen) {
    return ::testing::AssertionFailure() << l.call.compositeCalls << " calls of HostComposite";
  }
  const Ledger::CompositeSeen& composite = *l.compositeSeen;
  const size_t regionOffset =
      static_cast<size_t>(call.regionY) * pitch + 3 * static_cast<size_t>(call.regionX);
  if (composite.outputRegion != frames.output() + regionOffset ||
      composite.compositeValue != call.compositeValue ||
      composite.regionWidth != call.regionWidth || composite.regionHeight != call.regionHeight ||
      composite.rowPitch != pitch ||
      composite.hostMaskSet != ((call.options & OptHostMask) != 0 ? 1 : 0) ||
      composite.maskValueSet != (call.maskValue != 0 ? 1 : 0)) {
    return ::testing::AssertionFailure() << "HostComposite's arguments";
  }
  if (answer != 1) return ::testing::AssertionFailure() << "answered " << answer;
  return frames.matchesReference(call);
}

class ModuleReliabilityTest : public LoadedModuleTest {};

// What a record must answer and whether it draws: for a record the host spoilt, by hand; for
// any other, what the reference says of its call.
struct Expectation {
  bool masked = false;  // goes through the hand-over
  int32_t answer = 1;
  bool draws = false;  // else the frames stay untouched
};

Expectation expectationOf(const CallCase& c, const TransitionCall& call) {
  const Outcome outcome = expectedOutcome(c, call);
  return {outcome == Outcome::ComposesMasked, outcome == Outcome::Refused ? -1 : 1,
          outcome != Outcome::Refused && outcome != Outcome::DrawsNothing};
}

// Random records of every kind against the reference, in guard-paged frames, with the module's
// global memory counted. Each round makes one set of frames and a few calls on it: making them
// costs more than a call.
TEST_F(ModuleReliabilityTest, RandomRecordsMatchTheCoreAndReleaseEveryBlock) {
  constexpr int64_t Rounds = 25000;
  constexpr int CallsPerRound = 4;
  Ledger l;
  CountingImports counting(module.handle(), l);
  ASSERT_EQ(counting.missing(), "");

  uint64_t calls = 0, refused = 0, nothingDrawn = 0, direct = 0, masked = 0;
  const auto start = std::chrono::steady_clock::now();
  runSeededRounds(Rounds, [&](std::mt19937& random, int64_t) {
    const std::unique_ptr<TestFrames> frames = randomFrames(random, FrameLimits{48, 16, true});
    for (int callNumber = 0; callNumber < CallsPerRound; ++callNumber) {
      frames->resetOutput();
      const CallCase record =
          randomRecord(random, frames->frameWidth(), frames->frameRows(), false);
      const TransitionCall call = callOf(record, *frames);
      const Expectation expected = expectationOf(record, call);
      l.beginCall(Injection{});
      const int32_t answer = applyAsRecord(module.apply(), record, call);
      ++calls;
      SCOPED_TRACE(::testing::Message()
                   << "call " << callNumber << ": frame " << frames->frameWidth() << "x"
                   << frames->frameRows() << ", " << describe(record));
      ASSERT_EQ(answer, expected.answer);
      ASSERT_TRUE(expected.draws ? frames->matchesReference(call) : frames->untouched());
      ASSERT_TRUE(memoryBalanced(l));
      if (expected.masked) {
        ASSERT_TRUE(handedOverAsExpected(l, call, Injection{}, answer, *frames));
      } else {
        ASSERT_EQ(l.call.allocCalls + l.call.prepareCalls + l.call.compositeCalls, 0u);
      }
      (expected.answer < 0 ? refused
       : !expected.draws   ? nothingDrawn
       : expected.masked   ? masked
                           : direct)++;
    }
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%" PRIu64 " random records in %.1f s: %" PRIu64 " refused, %" PRIu64
              " drew nothing, %" PRIu64 " direct, %" PRIu64 " masked; global memory: %" PRIu64
              " blocks obtained, %" PRIu64 " freed, %" PRIu64 " locks, %" PRIu64 " unlocks\n",
              calls, seconds, refused, nothingDrawn, direct, masked, l.total.allocsObtained,
              l.total.frees, l.total.locksGranted, l.total.unlocks);
  EXPECT_TRUE(l.live.empty());
}

// Every way the masked path can fail, and the ways it must not, against the real module: each
// one answers as it must, leaves the output as it must, and leaves no block allocated or locked.
TEST_F(ModuleReliabilityTest, MaskedCallsReleaseEveryBlockWhateverFails) {
  const Injection injections[] = {
      {},
      {"coverageMask not obtained", 1, 0},
      {"coverageMask not locked", 0, 1},
      {"preparedMask not obtained", 2, 0},
      {"preparedMask not locked", 0, 2},
      {"workFrame not obtained", 3, 0},
      {"workFrame not locked", 0, 3},
      {"HostPrepareMask answers -1", 0, 0, -1},
      {"HostPrepareMask answers INT32_MIN", 0, 0, std::numeric_limits<int32_t>::min()},
      {"HostPrepareMask answers 0", 0, 0, 0},
      {"HostPrepareMask answers INT32_MAX", 0, 0, std::numeric_limits<int32_t>::max()},
      {"HostComposite answers -1, which is ignored", 0, 0, std::nullopt, -1},
  };
  constexpr int64_t Rounds = 1000;  // each makes one call per injection
  Ledger l;
  auto counting = std::make_unique<CountingImports>(module.handle(), l);
  ASSERT_EQ(counting->missing(), "");

  uint64_t calls = 0;
  runSeededRounds(Rounds, [&](std::mt19937& random, int64_t) {
    const std::unique_ptr<TestFrames> frames = randomFrames(random, FrameLimits{32, 12, false});
    for (const Injection& injection : injections) {
      frames->resetOutput();
      const CallCase record = randomRecord(random, frames->frameWidth(), frames->frameRows(), true);
      const TransitionCall call = callOf(record, *frames);
      const Expectation expected = expectationOf(record, call);
      l.beginCall(injection);
      const int32_t answer = applyAsRecord(module.apply(), record, call);
      ++calls;
      SCOPED_TRACE(::testing::Message() << injection.name << ": frame " << frames->frameWidth()
                                        << "x" << frames->frameRows() << ", " << describe(record));
      ASSERT_TRUE(memoryBalanced(l));
      if (expected.masked) {
        ASSERT_TRUE(handedOverAsExpected(l, call, injection, answer, *frames));
      } else {
        // An empty region or an end point: nothing requested, a zero-byte block least of all.
        ASSERT_EQ(answer, expected.answer);
        ASSERT_TRUE(expected.draws ? frames->matchesReference(call) : frames->untouched());
        ASSERT_EQ(l.call.allocCalls + l.call.prepareCalls + l.call.compositeCalls, 0u);
      }
    }
  });
  if (HasFatalFailure()) return;
  const Counts& t = l.total;
  std::printf("%" PRIu64 " masked calls: %" PRIu64 " GlobalAlloc (%" PRIu64 " refused), %" PRIu64
              " GlobalLock (%" PRIu64 " refused), %" PRIu64 " GlobalUnlock, %" PRIu64
              " GlobalFree, %" PRIu64 " HostPrepareMask, %" PRIu64
              " HostComposite; %zu blocks "
              "left\n",
              calls, t.allocCalls, t.allocsRefused, t.lockCalls, t.locksRefused, t.unlocks, t.frees,
              t.prepareCalls, t.compositeCalls, l.live.size());
  EXPECT_EQ(t.allocsObtained, t.frees);
  EXPECT_EQ(t.locksGranted, t.unlocks);
  EXPECT_TRUE(l.live.empty());
  EXPECT_TRUE(l.misuse.empty());

  // The table holds the DLLs' routines again, and the module calls them past the wrappers.
  const std::vector<void**> slots = counting->slots();
  const std::vector<void*> originals = counting->originals();
  counting.reset();
  for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(*slots[i], originals[i]) << "slot " << i;
  const Counts before = l.total;
  std::mt19937 random(14);
  const std::unique_ptr<TestFrames> frames = randomFrames(random, FrameLimits{32, 12, false});
  CallCase record = randomRecord(random, frames->frameWidth(), frames->frameRows(), true);
  record.region = RegionSpec{0, 0, frames->frameWidth(), frames->frameRows()};
  const TransitionCall call = callOf(record, *frames);
  EXPECT_EQ(applyAsRecord(module.apply(), record, call), 1);
  EXPECT_TRUE(frames->matchesReference(call));
  EXPECT_EQ(l.total.allocCalls, before.allocCalls);
}

}  // namespace
}  // namespace ds::test
