// Three guarded frames of one size, filled with seeded noise (row padding included), and the
// checks every render test makes: sources untouched, nothing outside the region changed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "render/transition.h"
#include "render/transition_call.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/reference.h"

namespace ds::test {

// A region of the frames, rows in memory order.
using RegionSpec = CallRegion;

// The output in a source's memory instead of a buffer of its own, as a host that renders in
// place hands it over: moved from that source's first byte by whole rows and pixels of the
// buffers (either way), so that it is that source, or overlaps it.
struct OutputInSource {
  enum class Source { A, B };
  Source source = Source::A;
  int32_t rows = 0;
  int32_t pixels = 0;
  friend bool operator==(const OutputInSource&, const OutputInSource&) = default;
};

// How the frames' pixels lie in memory.
struct FrameLayout {
  uint32_t bytesPerPixel = 3;
  // Bytes from row to row; 0 means the Windows host's padded pitch for 3 bytes per pixel and
  // width * 4 (as frei0r hosts lay rows) for 4.
  size_t rowPitch = 0;
  // The calls hand the frames over from their last row in memory, at a negative pitch, as a
  // host that addresses its images from the bottom row does.
  bool fallingRows = false;
  // None: the output has a buffer of its own. The source's buffer then holds both frames.
  std::optional<OutputInSource> outputIn{};
};

class TestFrames {
 public:
  TestFrames(int32_t frameWidth, int32_t frameRows, uint32_t seed,
             GuardedBuffer::Placement placement = GuardedBuffer::Placement::FlushEnd);
  TestFrames(int32_t frameWidth, int32_t frameRows, uint32_t seed, FrameLayout layout,
             GuardedBuffer::Placement placement = GuardedBuffer::Placement::FlushEnd);

  int32_t frameWidth() const { return frameWidth_; }
  int32_t frameRows() const { return frameRows_; }
  size_t rowPitch() const { return rowPitch_; }  // the buffers' bytes from row to row
  uint32_t bytesPerPixel() const { return bytesPerPixel_; }
  size_t frameBytes() const { return rowPitch_ * static_cast<size_t>(frameRows_); }
  // Each frame's first byte in memory.
  uint8_t* output() const;
  const uint8_t* sourceA() const { return sourceA_.data() + sourceAOffset_; }
  const uint8_t* sourceB() const { return sourceB_.data() + sourceBOffset_; }

  // Rows of the call are counted from its first row: the last in memory for falling rows.
  TransitionCall call(RegionSpec region, float progress, uint32_t direction, uint32_t options = 0,
                      std::optional<RenderWindow> window = std::nullopt) const;

  // Puts the output back as it was before any render (and the source it lies in, if any).
  void resetOutput();

  // The output equals what the reference says of `call` inside the region, and its state before
  // the call everywhere else; the sources are unchanged, but for the output's bytes where it lies
  // in one. A masked call is expected to have gone through our stand-in of the host library,
  // which draws its border.
  ::testing::AssertionResult matchesReference(const TransitionCall& call) const;
  // Nothing at all was written.
  ::testing::AssertionResult untouched() const;
  // The region of the output, h rows of w pixels, rows counted as the calls count them.
  std::vector<uint8_t> outputRegion(RegionSpec region) const;
  // Bytes from the buffers' start to the calls' first row.
  size_t firstRowOffset() const;

 private:
  ::testing::AssertionResult sourcesUnchanged() const;
  // The buffer the output lies in, its bytes before any render, and where in it the output's
  // first byte is.
  const GuardedBuffer& outputBuffer() const;
  const std::vector<uint8_t>& outputBufferBefore() const;
  size_t outputOffset() const { return outputOffset_; }
  // `call` reading the sources as they were before any render: their bytes kept aside.
  TransitionCall onSourcesBefore(const TransitionCall& call) const;

  int32_t frameWidth_;
  int32_t frameRows_;
  uint32_t bytesPerPixel_;
  size_t rowPitch_;
  bool fallingRows_;
  std::optional<OutputInSource> outputIn_;
  // Bytes from each buffer's start to its frame's first byte.
  size_t outputOffset_ = 0, sourceAOffset_ = 0, sourceBOffset_ = 0;
  GuardedBuffer output_, sourceA_, sourceB_;
  std::vector<uint8_t> outputBefore_, sourceABefore_, sourceBBefore_;
};

// A first differing byte, for messages.
::testing::AssertionResult sameBytes(const uint8_t* actual, const uint8_t* expected, size_t count,
                                     const char* what);

}  // namespace ds::test
