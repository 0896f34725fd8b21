// The OpenFX door's bands of a render: how a window splits for a number of threads, and a banded
// render drawing every band once, whoever claims it, failing when any band fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "ofx/render_bands.h"

namespace ds::test {
namespace {

using ofx::bandCountFor;
using ofx::BandedRender;
using ofx::bandOf;

// The band count the door must pick, from its rows and pixels, and the bands of it lie in order,
// row after row, covering the window exactly, no band more than a row larger than another.
TEST(OfxRenderBands, WindowsSplitInBandsOfRowsInOrder) {
  const struct {
    RenderWindow window;
    uint32_t threads;
    uint32_t bands;
  } cases[] = {
      {{0, 0, 3840, 2160}, 1, 1},     {{0, 0, 3840, 2160}, 2, 2},
      {{0, 0, 3840, 2160}, 3, 3},     {{0, 0, 3840, 2160}, 8, 8},
      {{0, 0, 3840, 2160}, 200, 200}, {{0, 0, 3840, 2160}, 300, 256},  // no more than MaxBands
      {{5, 9, 368, 360}, 16, 16},     {{5, 9, 368, 360}, 17, 16},      // by its pixels
      {{0, 3, 4000, 20}, 16, 2},                                       // by its rows
      {{0, 0, 4000, 7}, 16, 1},       {{0, 0, 90, 90}, 8, 1},          // too small to split
      {{0, 0, 3840, 0}, 8, 1},        {{0, 0, 1, 100000}, 8, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.window.width) + "x" + std::to_string(c.window.height) + " on " +
                 std::to_string(c.threads) + " threads");
    const uint32_t count = bandCountFor(c.window, c.threads);
    EXPECT_EQ(count, c.bands);
    int32_t nextRow = c.window.y;
    int32_t fewest = c.window.height;
    int32_t most = 0;
    for (uint32_t index = 0; index < count; ++index) {
      const RenderWindow band = bandOf(c.window, index, count);
      EXPECT_EQ(band.x, c.window.x);
      EXPECT_EQ(band.width, c.window.width);
      EXPECT_EQ(band.y, nextRow);
      nextRow = band.y + band.height;
      fewest = std::min(fewest, band.height);
      most = std::max(most, band.height);
    }
    EXPECT_EQ(nextRow, c.window.y + c.window.height);
    EXPECT_LE(most - fewest, 1);
  }
}

// What the fake draws record: the windows asked for, and the first row of a band that fails.
std::mutex drawnMutex;
std::vector<RenderWindow> drawnWindows;
std::atomic<int32_t> failingRow{-1};

int32_t recordDraw(const TransitionCall& call) {
  const std::lock_guard lock(drawnMutex);
  drawnWindows.push_back(*call.window);
  return call.window->y == failingRow.load() ? -1 : 1;
}

std::vector<RenderWindow> takeDrawnWindows() {
  const std::lock_guard lock(drawnMutex);
  std::vector<RenderWindow> drawn = std::move(drawnWindows);
  drawnWindows.clear();
  std::sort(drawn.begin(), drawn.end(),
            [](const RenderWindow& a, const RenderWindow& b) { return a.y < b.y; });
  return drawn;
}

// Every band is drawn exactly once whichever threads claim which (all, some, none, twice over,
// each thread the next one left), with the call's other fields as they were; the render fails when
// any one band fails, and still draws the others.
TEST(OfxRenderBands, EveryBandIsDrawnOnceAndAnyFailureFailsTheRender) {
  TransitionCall call;
  call.regionWidth = 300;
  call.regionHeight = 200;
  call.window = RenderWindow{10, 20, 250, 170};
  constexpr uint32_t Bands = 7;
  const struct {
    const char* name;
    std::vector<uint32_t> claimedByThreads;  // each index on a thread of its own
    bool drainOnThreads;                     // then three threads draw whatever is left
  } claims[] = {
      {"every band on a thread", {0, 1, 2, 3, 4, 5, 6}, false},
      {"some bands", {1, 4}, false},
      {"no band", {}, false},
      {"bands claimed twice, and indices past the last", {0, 0, 3, 3, 6, 7, 100}, false},
      {"threads drawing what is left", {}, true},
      {"some bands, then threads drawing what is left", {2, 5}, true},
  };
  for (const auto& claim : claims) {
    for (const int32_t failing : {-1, 20, 20 + 170 * 3 / 7, 20 + 170 * 6 / 7}) {
      SCOPED_TRACE(std::string(claim.name) + ", failing row " + std::to_string(failing));
      failingRow = failing;
      BandedRender render(call, Bands, recordDraw);
      std::vector<std::thread> threads;
      for (const uint32_t index : claim.claimedByThreads) {
        threads.emplace_back([&render, index] { render.drawBand(index); });
      }
      for (std::thread& thread : threads) thread.join();
      if (claim.drainOnThreads) {
        std::vector<std::thread> drainers;
        for (int t = 0; t < 3; ++t)
          drainers.emplace_back([&render] { render.drawUnclaimedBands(); });
        for (std::thread& thread : drainers) thread.join();
      }
      EXPECT_EQ(render.finish(), failing < 0);
      const std::vector<RenderWindow> drawn = takeDrawnWindows();
      ASSERT_EQ(drawn.size(), Bands);
      for (uint32_t index = 0; index < Bands; ++index) {
        EXPECT_EQ(drawn[index], bandOf(*call.window, index, Bands));
      }
    }
  }
}

// A call without a window is split over its whole region.
TEST(OfxRenderBands, ACallWithoutAWindowIsSplitOverItsRegion) {
  TransitionCall call;
  call.regionWidth = 640;
  call.regionHeight = 480;
  failingRow = -1;
  BandedRender render(call, 3, recordDraw);
  EXPECT_TRUE(render.finish());
  const std::vector<RenderWindow> drawn = takeDrawnWindows();
  const RenderWindow region{0, 0, 640, 480};
  ASSERT_EQ(drawn.size(), 3u);
  for (uint32_t index = 0; index < 3; ++index) EXPECT_EQ(drawn[index], bandOf(region, index, 3));
}

}  // namespace
}  // namespace ds::test
