/*
 * Splits one transition draw into horizontal bands that several threads can render at once.
 * drawUnclaimedBands hands out indexes from a shared counter, while a per-band state lets a single
 * caller draw each one. finish draws whatever is still unclaimed, waits for bands in progress and
 * reports whether all succeeded.
 */
#include "ofx/render_bands.h"

#include <algorithm>
#include <thread>

namespace ds::ofx {

RenderWindow drawnWindowOf(const TransitionCall& call) {
  return call.window.value_or(RenderWindow{0, 0, call.regionWidth, call.regionHeight});
}

uint32_t bandCountFor(const RenderWindow& window, uint32_t threads) {
  if (window.width <= 0 || window.height <= 0) return 1;
  const int64_t byRows = window.height / MinBandRows;
  const int64_t byPixels = int64_t{window.width} * window.height / MinBandPixels;
  // The tightest limit wins; a small window can divide down to 0, which the next line raises to 1.
  const int64_t count = std::min({int64_t{threads}, int64_t{MaxBands}, byRows, byPixels});
  return static_cast<uint32_t>(std::max<int64_t>(count, 1));
}

RenderWindow bandOf(const RenderWindow& window, uint32_t index, uint32_t count) {
  const int64_t rows = window.height;
  // A band ends where the next starts, so rounding leaves no gap or overlap: 10 rows in 3 bands
  // split at 0, 3, 6 and 10.
  const auto first = static_cast<int32_t>(rows * index / count);
  const auto end = static_cast<int32_t>(rows * (index + 1) / count);
  return {window.x, window.y + first, window.width, end - first};
}

int32_t BandedRender::drawWithCore(const TransitionCall& call) { return renderTransition(call); }

BandedRender::BandedRender(const TransitionCall& call, uint32_t bands, Draw draw)
    : call_(call),
      window_(drawnWindowOf(call)),
      bands_(std::clamp<uint32_t>(bands, 1, MaxBands)),
      draw_(draw) {}

void BandedRender::drawBand(uint32_t index) {
  if (index >= bands_) return;
  uint8_t unclaimed = Unclaimed;
  if (!states_[index].compare_exchange_strong(unclaimed, Drawing, std::memory_order_acq_rel)) {
    return;
  }
  TransitionCall band = call_;
  band.window = bandOf(window_, index, bands_);
  // Counts the whole window's bytes, not this band's.
  band.outputBytesInAll = uint64_t{static_cast<uint32_t>(window_.width)} *
                          static_cast<uint32_t>(window_.height) * call_.bytesPerPixel;
  const bool drawn = draw_(band) >= 0;
  // Release pairs with the acquire load in finish, making the band's pixels visible there.
  states_[index].store(drawn ? Drawn : Failed, std::memory_order_release);
}

void BandedRender::drawUnclaimedBands() {
  for (uint32_t index = next_.fetch_add(1, std::memory_order_relaxed); index < bands_;
       index = next_.fetch_add(1, std::memory_order_relaxed)) {
    drawBand(index);
  }
}

bool BandedRender::finish() {
  bool allDrawn = true;
  for (uint32_t index = 0; index < bands_; ++index) {
    // Returns at once for a claimed band, so finish completes even if no other thread ever ran.
    drawBand(index);
    uint8_t state = states_[index].load(std::memory_order_acquire);
    // A host's thread still drawing: its band writes the output the host is about to get back.
    while (state == Drawing) {
      std::this_thread::yield();
      state = states_[index].load(std::memory_order_acquire);
    }
    // A failure doesn't end the loop, since later bands may still be writing.
    allDrawn = allDrawn && state == Drawn;
  }
  return allDrawn;
}

}  // namespace ds::ofx
