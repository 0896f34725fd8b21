#include "tools/preview/frame_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/preview/preview_test_support.h"

namespace ds::preview {
namespace {

// Results counted while they exist, to see how many are held at once.
struct Counted {
  static std::atomic<int> alive;
  static std::atomic<int> mostAlive;
  size_t index = 0;
  bool owner = false;
  explicit Counted(size_t i) : index(i), owner(true) { note(++alive); }
  Counted(Counted&& other) noexcept : index(other.index), owner(other.owner) {
    other.owner = false;
  }
  Counted& operator=(Counted&& other) noexcept {
    if (owner) --alive;
    index = other.index;
    owner = other.owner;
    other.owner = false;
    return *this;
  }
  ~Counted() {
    if (owner) --alive;
  }
  static void note(int now) {
    int seen = mostAlive.load();
    while (now > seen && !mostAlive.compare_exchange_weak(seen, now)) {
    }
  }
};
std::atomic<int> Counted::alive{0};
std::atomic<int> Counted::mostAlive{0};

// Later indices finish first, so that any hand-over out of turn would show.
void unevenWork(size_t index) {
  std::this_thread::sleep_for(std::chrono::microseconds(200 * ((index * 7) % 5)));
}

TEST(RunInOrder, HandsOverEveryResultInOrderAndHoldsOnlyAFewAtOnce) {
  for (const int threads : {1, 2, 5, 16}) {
    Counted::alive = 0;
    Counted::mostAlive = 0;
    std::vector<size_t> seen;
    runInOrder<Counted>(
        200, threads,
        [](size_t index, int) {
          unevenWork(index);
          return Counted(index);
        },
        [&](size_t index, Counted&& result) {
          EXPECT_EQ(result.index, index);
          seen.push_back(index);
          // A slow writer: the workers must wait for it, not pile up results.
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        });
    ASSERT_EQ(seen.size(), 200u) << threads << " threads";
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i) << threads << " threads";
    EXPECT_LE(Counted::mostAlive.load(), threads * ResultsAheadPerThread + 1)
        << threads << " threads";
    EXPECT_EQ(Counted::alive.load(), 0);
  }
}

TEST(RunInOrder, AFailureSurfacesAtItsTurnWhateverTheThreads) {
  for (const int threads : {1, 3, 8}) {
    std::vector<size_t> consumed;
    try {
      runInOrder<int>(
          50, threads,
          [](size_t index, int) {
            unevenWork(index);
            if (index == 17 || index == 30) throw std::runtime_error("at " + std::to_string(index));
            return static_cast<int>(index);
          },
          [&](size_t index, int&&) { consumed.push_back(index); });
      FAIL() << "no failure reached the caller";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "at 17") << threads << " threads";
    }
    EXPECT_EQ(consumed.size(), 17u) << threads << " threads";
  }
}

TEST(RunInOrder, AFailingConsumerStopsTheWork) {
  std::atomic<int> produced{0};
  EXPECT_THROW(runInOrder<int>(
                   100000, 4,
                   [&](size_t, int) {
                     ++produced;
                     return 0;
                   },
                   [](size_t index, int&&) {
                     if (index == 3) throw std::runtime_error("disk full");
                   }),
               std::runtime_error);
  EXPECT_LE(produced.load(), 4 + 4 * ResultsAheadPerThread + 4);
}

// Every thread count renders the same frames, with a region and each corner.
TEST(RenderInOrder, FramesAreTheSameWhateverTheThreads) {
  const Frame a = Frame::fromImage(test::noiseImage(37, 29, 1));
  const Frame b = Frame::fromImage(test::noiseImage(37, 29, 2));
  std::vector<FrameJob> jobs;
  for (const CornerName& corner : CornerNames) {
    for (const float progress : evenProgressSteps(9)) {
      FrameJob job;
      job.settings.corner = corner.bit;
      job.settings.region = PictureRegion{3, 2, 30, 25};
      job.progress = progress;
      jobs.push_back(job);
    }
  }
  auto renderAll = [&](int threads) {
    std::vector<std::vector<uint8_t>> frames;
    renderInOrder<std::vector<uint8_t>>(
        a, b, jobs, threads, nullptr, [](const Frame& rendered) { return rendered.bytes(); },
        [&](size_t, std::vector<uint8_t>&& bytes) { frames.push_back(std::move(bytes)); });
    return frames;
  };
  const auto one = renderAll(1);
  ASSERT_EQ(one.size(), jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    Frame expected(37, 29);
    renderJob(a, b, jobs[i], expected);
    ASSERT_EQ(one[i], expected.bytes()) << "job " << i;
  }
  EXPECT_EQ(renderAll(3), one);
  EXPECT_EQ(renderAll(12), one);
}

TEST(RenderInOrder, AnInterruptStopsBeforeTheNextFrame) {
  const Frame a = Frame::fromImage(test::noiseImage(16, 16, 1));
  std::vector<FrameJob> jobs(40);
  std::atomic<int> checks{0};
  int consumed = 0;
  EXPECT_THROW(renderInOrder<int>(
                   a, a, jobs, 4,
                   [&] {
                     if (++checks > 5) throw std::runtime_error("interrupted");
                   },
                   [](const Frame&) { return 0; }, [&](size_t, int&&) { ++consumed; }),
               std::runtime_error);
  EXPECT_LE(consumed, 5);
}

}  // namespace
}  // namespace ds::preview
