// The effect keeps no state between calls: calls on different records and frames may run on
// any threads at once. Each thread renders its own frames and checks every result.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "interface/exports.h"
#include "tests/support/effect_record.h"
#include "tests/support/random_records.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

TEST(Concurrency, ThreadsRenderTheirOwnFramesIndependently) {
  constexpr int Threads = 6;
  constexpr int Rounds = 150;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([t, &failures] {
      std::mt19937 random(1000 + t);
      TestFrames frames(37 + t, 23, static_cast<uint32_t>(t));
      for (int round = 0; round < Rounds; ++round) {
        frames.resetOutput();
        const RegionSpec region =
            randomRegion(random, frames.frameWidth(), frames.frameRows(), true);
        const uint32_t direction = 0x10u << (random() % 4);
        // Every third call goes through the host library with scratch memory of its own.
        const bool masked = random() % 3 == 0;
        const uint32_t options = (random() & 1) | (masked && random() % 2 ? 0x20u : 0u);
        TransitionCall call = frames.call(region, randomProgress(random), direction, options);
        call.maskValue = masked ? static_cast<uint32_t>(random() % 4) : 0u;
        call.compositeValue = static_cast<uint32_t>(random()) & 0xFFFFFF;
        const int32_t answer = lmDLLApplyEffect(1, EffectRecord::fromCall(call).data(), 0);
        if (answer != 1 || !frames.matchesReference(call)) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace ds::test
