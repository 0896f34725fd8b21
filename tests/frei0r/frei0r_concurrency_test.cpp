// MLT renders with one instance per thread, and nothing stops a host from sharing one instance
// between threads while it sets parameters. Either way every frame is one the reference draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/frei0r/frei0r_module.h"
#include "tests/support/thread_failures.h"

namespace ds::test {
namespace {

TEST(Frei0rConcurrency, ThreadsWithInstancesOfTheirOwn) {
  constexpr int Threads = 6;
  constexpr int Rounds = 120;
  ThreadFailures failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([t, &failures] {
      std::mt19937 random(100 + t);
      const auto width = static_cast<uint32_t>(13 + 5 * t);
      const auto height = static_cast<uint32_t>(7 + 3 * t);
      TestFrames frames(static_cast<int32_t>(width), static_cast<int32_t>(height),
                        static_cast<uint32_t>(t), Rgba);
      Frei0rInstance instance(width, height);
      for (int round = 0; round < Rounds; ++round) {
        const double progress = static_cast<double>(random() % 1201) / 1000.0 - 0.1;
        const char* corner = Frei0rCorners[random() % std::size(Frei0rCorners)].name;
        const bool reverse = random() % 2 != 0;
        instance.setProgress(progress);
        instance.setCorner(corner);
        instance.setReverse(reverse ? 1.0 : 0.0);
        frames.resetOutput();
        instance.update2(frames);
        const ::testing::AssertionResult result =
            frames.matchesReference(frei0rReferenceCall(frames, progress, corner, reverse));
        if (!result) {
          failures.add("thread " + std::to_string(t) + ", round " + std::to_string(round) + ": " +
                       result.message());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(failures.none());
}

// A setting changed while a frame is drawn may apply to that frame or the next, but each frame
// is drawn with one value of each setting: it equals the reference of some combination of the
// values set, never a mixture within one picture.
TEST(Frei0rConcurrency, OneInstanceSharedWhileItsSettingsChange) {
  constexpr uint32_t Width = 23;
  constexpr uint32_t Height = 17;
  constexpr int Renderers = 4;
  constexpr int Rounds = 400;
  const double progresses[] = {0.2, 0.5, 0.8};
  const char* const corners[] = {"top-left", "bottom-right"};

  struct Setting {
    double progress;
    const char* corner;
    bool reverse;
  };
  std::vector<Setting> settings;
  for (const double progress : progresses) {
    for (const char* corner : corners) {
      for (const bool reverse : {false, true}) settings.push_back({progress, corner, reverse});
    }
  }

  Frei0rInstance instance(Width, Height);
  instance.setProgress(progresses[0]);
  instance.setCorner(corners[0]);
  instance.setReverse(0.0);

  ThreadFailures failures;
  std::atomic<bool> settingsChanging{false};
  std::atomic<int> renderersLeft{Renderers};
  std::vector<std::thread> threads;
  // Every renderer draws the same sources into its own output.
  for (int t = 0; t < Renderers; ++t) {
    threads.emplace_back([&, t] {
      TestFrames frames(Width, Height, 77, Rgba);
      std::vector<std::vector<uint8_t>> expected;
      for (const Setting& setting : settings) {
        expected.push_back(referenceFrame(frei0rReferenceCall(frames, setting.progress,
                                                              setting.corner, setting.reverse))
                               .regionPixels);
      }
      while (!settingsChanging.load()) std::this_thread::yield();
      for (int round = 0; round < Rounds; ++round) {
        frames.resetOutput();
        instance.update2(frames);
        bool matched = false;
        for (const std::vector<uint8_t>& picture : expected) {
          matched = matched || std::memcmp(frames.output(), picture.data(), picture.size()) == 0;
        }
        if (!matched) {
          failures.add("renderer " + std::to_string(t) + ", round " + std::to_string(round) +
                       ": no setting draws this frame");
        }
      }
      --renderersLeft;
    });
  }
  threads.emplace_back([&] {
    std::mt19937 random(5);
    while (renderersLeft.load() > 0) {
      switch (random() % 3) {
        case 0:
          instance.setProgress(progresses[random() % 3]);
          break;
        case 1:
          instance.setCorner(corners[random() % 2]);
          break;
        default:
          instance.setReverse(random() % 2 != 0 ? 1.0 : 0.0);
          break;
      }
      settingsChanging.store(true);
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(failures.none());

  // Once the host stops changing them, the settings last written are the ones drawn.
  const Setting last = settings.back();
  instance.setProgress(last.progress);
  instance.setCorner(last.corner);
  instance.setReverse(last.reverse ? 1.0 : 0.0);
  TestFrames frames(Width, Height, 77, Rgba);
  instance.update2(frames);
  EXPECT_TRUE(frames.matchesReference(
      frei0rReferenceCall(frames, last.progress, last.corner, last.reverse)));
}

// Threads that share an instance and all send the same unknown values between valid ones: each
// value is reported once in all, on a line of its own.
TEST(Frei0rConcurrency, UnknownCornersFromSharedThreadsAreReportedOnceEach) {
  constexpr int Threads = 4;
  constexpr int Rounds = 300;
  const char* const unknown[] = {"middle", "centre", "top left"};
  Frei0rInstance instance(9, 7);
  instance.setCorner("tr");
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  ::testing::internal::CaptureStderr();
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      TestFrames frames(9, 7, static_cast<uint32_t>(t), Rgba);
      ++ready;
      while (ready.load() < Threads) std::this_thread::yield();
      for (int round = 0; round < Rounds; ++round) {
        instance.setCorner(unknown[(round + t) % std::size(unknown)]);
        instance.setCorner(round % 2 == 0 ? "tr" : "top-right");
        instance.update2(frames);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'),
            static_cast<std::ptrdiff_t>(std::size(unknown)))
      << log;
  for (const char* value : unknown) {
    const std::string quoted = std::string("'") + value + "'";
    const size_t first = log.find(quoted);
    EXPECT_NE(first, std::string::npos) << value << "\n" << log;
    EXPECT_EQ(log.find(quoted, first + 1), std::string::npos) << value << "\n" << log;
  }
  EXPECT_EQ(instance.corner(), "top-right");
}

}  // namespace
}  // namespace ds::test
