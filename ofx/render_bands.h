// One render split into bands of rows of its window, each drawn as a window of the same call, so
// that each band is that part of the whole frame and the bands may be drawn on any threads in any
// order. No suite calls here: the door hands the bands to the host's threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "render/transition.h"

namespace ds::ofx {

// Rows and pixels a band holds at least: below that, handing it to another thread costs more
// than drawing it (a few microseconds of work), so small frames and tiles stay on one thread.
inline constexpr int32_t MinBandRows = 8;
inline constexpr int64_t MinBandPixels = 8192;
// Beyond this many threads the memory is the bound, not the processors.
inline constexpr uint32_t MaxThreads = 64;
// Bands per thread: each thread draws bands until none is left, so a thread that a busy machine
// holds back delays the frame by a band, not by its share of the frame.
inline constexpr uint32_t BandsPerThread = 4;
inline constexpr uint32_t MaxBands = MaxThreads * BandsPerThread;

// What the call draws: its window, or its whole region.
RenderWindow drawnWindowOf(const TransitionCall& call);
// How many bands `window` is drawn in on `threads` threads: 1 to min(threads, MaxBands).
uint32_t bandCountFor(const RenderWindow& window, uint32_t threads);
// Band `index` of `count`: consecutive rows of the window, the bands in order, sizes within a row
// of each other.
RenderWindow bandOf(const RenderWindow& window, uint32_t index, uint32_t count);

// The bands of one call, each drawn once by whichever thread claims it first.
class BandedRender {
 public:
  // Answers as renderTransition does: 1 drawn, negative refused.
  using Draw = int32_t (*)(const TransitionCall& call);

  // `call` must outlive the render; its window (none: the whole region) is split in `bands`.
  BandedRender(const TransitionCall& call, uint32_t bands, Draw draw = drawWithCore);
  BandedRender(const BandedRender&) = delete;
  BandedRender& operator=(const BandedRender&) = delete;

  uint32_t bands() const { return bands_; }
  // On any thread; an index out of range or claimed already is left alone.
  void drawBand(uint32_t index);
  // On any thread: draws the next unclaimed band until none is left.
  void drawUnclaimedBands();
  // In the caller, after the threads: draws every band no thread claimed (a host that ran fewer
  // threads than asked, or none) and waits for those still being drawn. True when every band was
  // drawn.
  bool finish();

 private:
  enum State : uint8_t { Unclaimed, Drawing, Drawn, Failed };
  static int32_t drawWithCore(const TransitionCall& call);

  const TransitionCall& call_;
  const RenderWindow window_;
  const uint32_t bands_;
  const Draw draw_;
  std::atomic<uint32_t> next_{0};
  std::array<std::atomic<uint8_t>, MaxBands> states_{};
};

}  // namespace ds::ofx
