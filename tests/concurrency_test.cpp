// The effect keeps no state between calls: calls on different records and frames may run on
// any threads at once. Each thread renders its own frames and checks every result.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "interface/effect_params.h"
#include "interface/exports.h"
#include "interface/le32.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

namespace ep = effect_params;

TEST(Concurrency, ThreadsRenderTheirOwnFramesIndependently) {
  constexpr int Threads = 6;
  constexpr int Rounds = 150;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([t, &failures] {
      std::mt19937 random(1000 + t);
      TestFrames frames(37 + t, 23, static_cast<uint32_t>(t));
      GuardedBuffer header(40);
      writeLe32(header.data(), ep::OffsetHeaderWidth, static_cast<uint32_t>(frames.frameWidth()));
      std::vector<uint8_t> record(ep::RecordSize, 0x5C);
      for (int round = 0; round < Rounds; ++round) {
        frames.resetOutput();
        RegionSpec region;
        region.x = static_cast<int32_t>(random() % 10);
        region.y = static_cast<int32_t>(random() % 6);
        region.width = static_cast<int32_t>(random() % (frames.frameWidth() - region.x + 1));
        region.height = static_cast<int32_t>(random() % (frames.frameRows() - region.y + 1));
        const float progress = static_cast<float>(random() % 1001) / 1000.0f;
        const uint32_t direction = 0x10u << (random() % 4);
        // Every third call goes through the host library with scratch memory of its own.
        const bool masked = random() % 3 == 0;
        const uint32_t options = (random() & 1) | (masked && random() % 2 ? 0x20u : 0u);
        const uint32_t maskValue = masked ? static_cast<uint32_t>(random() % 4) : 0u;
        const uint32_t compositeValue = static_cast<uint32_t>(random()) & 0xFFFFFF;
        uint32_t progressBits;
        std::memcpy(&progressBits, &progress, 4);
        writeLe32(record.data(), ep::OffsetOutput, frames.outputAddress());
        writeLe32(record.data(), ep::OffsetFrameHeader, header.address32());
        writeLe32(record.data(), ep::OffsetSourceA, frames.sourceAAddress());
        writeLe32(record.data(), ep::OffsetSourceB, frames.sourceBAddress());
        writeLe32(record.data(), ep::OffsetDirection, direction);
        writeLe32(record.data(), ep::OffsetOptions, options);
        writeLe32(record.data(), ep::OffsetMaskValue, maskValue);
        writeLe32(record.data(), ep::OffsetCompositeValue, compositeValue);
        writeLe32(record.data(), ep::OffsetProgress, progressBits);
        writeLe32(record.data(), ep::OffsetRegionX, static_cast<uint32_t>(region.x));
        writeLe32(record.data(), ep::OffsetRegionY, static_cast<uint32_t>(region.y));
        writeLe32(record.data(), ep::OffsetRegionWidth, static_cast<uint32_t>(region.width));
        writeLe32(record.data(), ep::OffsetRegionHeight, static_cast<uint32_t>(region.height));
        const int32_t answer = lmDLLApplyEffect(1, record.data(), 0);
        TransitionCall expected = frames.call(region, progress, direction, options);
        expected.maskValue = maskValue;
        expected.compositeValue = compositeValue;
        if (answer != 1 || !frames.matchesReference(expected)) {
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
