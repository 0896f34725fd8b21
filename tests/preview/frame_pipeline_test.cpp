/*
 * Tests how work spread over threads comes back in index order, and how many threads a run may
 * take. The runInOrder tests use uneven delays, counted results and thrown errors to check order,
 * the bound on waiting results, and which failure reaches the caller. The renderInOrder tests put
 * real frames through the same kind of hand-over and compare them with renderJob called directly.
 * The last test feeds chooseThreads fixed memory figures, so its outcome does not depend on the
 * machine.
 */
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
  // Both counters are atomic because results are made on worker threads and may end on another.
  // They are shared by all runs, so the test resets them for each thread count.
  static std::atomic<int> alive;
  static std::atomic<int> mostAlive;
  size_t index = 0;
  bool owner = false;
  // Passes on the value the increment itself returned; reading alive again could miss a peak if
  // another result ended in between.
  explicit Counted(size_t i) : index(i), owner(true) { note(++alive); }
  // A move hands over the ownership and leaves the count alone, so a result passed along several
  // times still counts once. Declaring the moves also removes the copies.
  Counted(Counted&& other) noexcept : index(other.index), owner(other.owner) {
    other.owner = false;
  }
  Counted& operator=(Counted&& other) noexcept {
    // The result held until now ends here, so it leaves the count before the new one takes its
    // place.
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
    // A failed exchange reloads seen, so the loop ends once this thread has stored its value or
    // another has stored one at least as high. With 3 and 4 noted at once, 4 remains whichever
    // comes first.
    while (now > seen && !mostAlive.compare_exchange_weak(seen, now)) {
    }
  }
};
std::atomic<int> Counted::alive{0};
std::atomic<int> Counted::mostAlive{0};

// Later indices finish first, so that any hand-over out of turn would show.
void unevenWork(size_t index) {
  // Indices 0 to 4 sleep 0, 400, 800, 200 and 600 microseconds, so index 3 can overtake 1 and 2
  // when threads share the work.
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
          // The result carries the index it was made for, so a result paired with the wrong turn
          // shows even if the turns themselves are in order.
          EXPECT_EQ(result.index, index);
          // There is no lock here, so the test relies on hand-overs not overlapping.
          seen.push_back(index);
          // A slow writer: the workers must wait for it, not pile up results.
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        });
    ASSERT_EQ(seen.size(), 200u) << threads << " threads";
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i) << threads << " threads";
    // The bound grows with the threads and not with the 200 results.
    EXPECT_LE(Counted::mostAlive.load(), threads * ResultsAheadPerThread + 1)
        << threads << " threads";
    // Nothing may stay behind in a buffer once the call has returned.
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
            // Index 30 does not sleep while 17 sleeps 800 microseconds, so with several threads
            // the later failure may happen first. The caller must still get the one from 17.
            if (index == 17 || index == 30) throw std::runtime_error("at " + std::to_string(index));
            return static_cast<int>(index);
          },
          [&](size_t index, int&&) { consumed.push_back(index); });
      FAIL() << "no failure reached the caller";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "at 17") << threads << " threads";
    }
    // Indices 0 to 16 come before the failure and must still be handed over.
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
  // Room for the four results handed over, those allowed to wait, and one more for each of the
  // four threads: far below the 100000 asked for.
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
      // The region stays inside the 37x29 frame with a margin on each side, so the comparison also
      // covers pixels outside it.
      job.settings.region = PictureRegion{3, 2, 30, 25};
      job.progress = progress;
      jobs.push_back(job);
    }
  }
  auto renderAll = [&](int threads) {
    std::vector<std::vector<uint8_t>> frames;
    // The conversion returns the bytes by value, so each result owns its pixels whatever happens
    // to the rendered frame afterwards.
    renderInOrder<std::vector<uint8_t>>(
        a, b, jobs, threads, nullptr, [](const Frame& rendered) { return rendered.bytes(); },
        [&](size_t, std::vector<uint8_t>&& bytes) { frames.push_back(std::move(bytes)); });
    return frames;
  };
  // The single-thread run is checked against direct rendering first, which makes it a sound
  // reference for the other thread counts.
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
                     // The check may run on several threads, hence the atomic. Five calls pass and
                     // the sixth throws, so with one check before each frame no more than five can
                     // be consumed.
                     if (++checks > 5) throw std::runtime_error("interrupted");
                   },
                   [](const Frame&) { return 0; }, [&](size_t, int&&) { ++consumed; }),
               std::runtime_error);
  EXPECT_LE(consumed, 5);
}

// The threads a run takes from the memory it may use. 16384 x 16384 frames need up to 4.5 GiB a
// thread (a run of them was measured at 3.15 GB a thread), and the file being written 0.75 GiB.
TEST(ChooseThreads, TakesNoMoreThreadsThanTheMemoryHolds) {
  constexpr uint64_t GiB = uint64_t{1} << 30;
  constexpr int Cores = 15;
  EXPECT_GE(threadWorkingSetBytes(16384, 16384), uint64_t{3150000000});
  // For the first case, 22 GiB less 0.75 for the file leaves 21.25, which holds four threads at
  // 4.5 GiB each; 10 GiB leaves 9.25, enough for two.
  const struct {
    int requested;  // 0 for the default
    int side;       // of square frames
    long long renders;
    // Available memory first, then the address space left; an empty value means that limit is
    // unknown.
    MemoryRoom room;
    // A requested count comes back unchanged even when it does not fit and only the note warns;
    // the default is lowered, but not below one.
    int threads;
    std::string note;
  } cases[] = {
      {0,
       16384,
       30,
       {22 * GiB, {}},
       4,
       "using 4 threads, not 15: each needs up to 4.5 GiB for 16384x16384 frames, and 22.0 GiB "
       "of memory is available (--threads N chooses)"},
      {8,
       16384,
       30,
       {22 * GiB, {}},
       8,
       "--threads 8 may need up to 36.8 GiB for 16384x16384 frames, and 22.0 GiB of memory is "
       "available; at most 4 threads would fit"},
      {2, 16384, 30, {22 * GiB, {}}, 2, ""},
      {0,
       16384,
       30,
       {3 * GiB, {}},
       1,
       "one thread may need up to 5.3 GiB for 16384x16384 frames, and 3.0 GiB of memory is "
       "available: the run may fail for lack of memory"},
      {4,
       16384,
       30,
       {3 * GiB, {}},
       4,
       "--threads 4 may need up to 18.8 GiB for 16384x16384 frames, and 3.0 GiB of memory is "
       "available; even one thread may not fit"},
      // One frame (--at) works on one thread, whatever the threads.
      {0, 16384, 1, {8 * GiB, {}}, Cores, ""},
      {64, 16384, 1, {8 * GiB, {}}, 64, ""},
      {0, 1920, 100, {22 * GiB, {}}, Cores, ""},
      {0, 16384, 30, {}, Cores, ""},  // nothing known: the machine's cores
      // Under ulimit -v each thread also takes its stack and malloc arena, 72 MiB.
      {0,
       4096,
       4,
       {22 * GiB, GiB},
       2,
       "using 2 threads, not 15: each needs up to 361 MiB for 4096x4096 frames, and 1.0 GiB of "
       "address space is left under ulimit -v (--threads N chooses)"},
      // The tighter of two limits speaks.
      {0,
       16384,
       30,
       {10 * GiB, 30 * GiB},
       2,
       "using 2 threads, not 15: each needs up to 4.5 GiB for 16384x16384 frames, and 10.0 GiB "
       "of memory is available (--threads N chooses)"},
  };
  for (const auto& c : cases) {
    const ThreadChoice choice =
        chooseThreads(c.requested, Cores, c.side, c.side, c.renders, c.room);
    EXPECT_EQ(choice.threads, c.threads) << c.requested << " " << c.side << " " << c.note;
    // Compared word for word, an empty note meaning nothing to say, so new wording or rounding
    // must be changed here too.
    EXPECT_EQ(choice.note, c.note);
  }
}

}  // namespace
}  // namespace ds::preview
