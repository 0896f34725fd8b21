/*
 * Lays out an output and two sources in guarded buffers, builds render calls on them and judges a
 * render by comparing bytes. The constructor settles pitch, sizes and offsets, fills the buffers
 * with seeded noise and keeps a copy of each. The later checks measure against those copies, so
 * they have to be taken before a render. The output may lie inside a source's buffer, which is why
 * the checks first ask which buffer holds it. A test builds a call, renders it, then asks
 * matchesReference or untouched, with resetOutput before rendering again.
 */
#include "tests/support/test_frames.h"

#include <cstring>
#include <random>

#include "render/frame_view.h"

namespace ds::test {
namespace {

// Takes the low byte of one draw per byte, so the contents depend only on the generator's state
// and the count.
void fillNoise(uint8_t* bytes, size_t count, std::mt19937& random) {
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(random());
}

size_t pitchOf(int32_t frameWidth, FrameLayout layout) {
  if (layout.rowPitch != 0) return layout.rowPitch;
  return static_cast<size_t>(rowPitchFor(frameWidth, layout.bytesPerPixel));
}

// Bytes the output lies past its source's first byte: negative where it starts before it.
ptrdiff_t outputShift(const OutputInSource& in, size_t rowPitch, uint32_t bytesPerPixel) {
  // Both factors are made signed before multiplying, so negative rows or pixels give a negative
  // shift. With a pitch of 12 and 3-byte pixels, rows -1 and pixels 2 give -12 + 6 = -6.
  return ptrdiff_t{in.rows} * static_cast<ptrdiff_t>(rowPitch) +
         ptrdiff_t{in.pixels} * static_cast<ptrdiff_t>(bytesPerPixel);
}

size_t magnitude(ptrdiff_t bytes) { return static_cast<size_t>(bytes < 0 ? -bytes : bytes); }

// A buffer for `frameBytes`, and for the output too where it lies in this one.
size_t bufferBytes(size_t frameBytes, const std::optional<OutputInSource>& in,
                   OutputInSource::Source source, size_t rowPitch, uint32_t bytesPerPixel) {
  if (!in || in->source != source) return frameBytes;
  // Two frames of equal size, one moved by the shift, together span one frame plus the shift's
  // distance, whichever of them comes first.
  return frameBytes + magnitude(outputShift(*in, rowPitch, bytesPerPixel));
}

}  // namespace

::testing::AssertionResult sameBytes(const uint8_t* actual, const uint8_t* expected, size_t count,
                                     const char* what) {
  for (size_t i = 0; i < count; ++i) {
    if (actual[i] != expected[i]) {
      return ::testing::AssertionFailure() << what << ": byte " << i << " is " << int{actual[i]}
                                           << ", expected " << int{expected[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

TestFrames::TestFrames(int32_t frameWidth, int32_t frameRows, uint32_t seed,
                       GuardedBuffer::Placement placement)
    : TestFrames(frameWidth, frameRows, seed, FrameLayout{}, placement) {}

// The buffer sizes read rowPitch_, outputIn_ and bytesPerPixel_, so the class must keep declaring
// these ahead of the buffers: members are initialised in declaration order, not in the order of
// this list.
TestFrames::TestFrames(int32_t frameWidth, int32_t frameRows, uint32_t seed, FrameLayout layout,
                       GuardedBuffer::Placement placement)
    : frameWidth_(frameWidth),
      frameRows_(frameRows),
      bytesPerPixel_(layout.bytesPerPixel),
      rowPitch_(pitchOf(frameWidth, layout)),
      fallingRows_(layout.fallingRows),
      outputIn_(layout.outputIn),
      output_(rowPitch_ * frameRows, placement),
      sourceA_(bufferBytes(rowPitch_ * frameRows, outputIn_, OutputInSource::Source::A, rowPitch_,
                           bytesPerPixel_),
               placement),
      sourceB_(bufferBytes(rowPitch_ * frameRows, outputIn_, OutputInSource::Source::B, rowPitch_,
                           bytesPerPixel_),
               placement) {
  if (outputIn_) {
    const ptrdiff_t shift = outputShift(*outputIn_, rowPitch_, bytesPerPixel_);
    // Whichever frame starts first sits at the buffer's start and the other gets the offset. A
    // shift of -6 leaves the output at 0 and puts the source at 6; a shift of 6 does the reverse.
    size_t& sourceOffset =
        outputIn_->source == OutputInSource::Source::A ? sourceAOffset_ : sourceBOffset_;
    (shift < 0 ? sourceOffset : outputOffset_) = magnitude(shift);
  }
  std::mt19937 random(seed);
  // One generator runs through the buffers in this order, so changing the order changes the noise
  // that a seed gives. Whole buffers are filled, including the room added for an overlapping
  // output.
  for (const GuardedBuffer* buffer : {&output_, &sourceA_, &sourceB_}) {
    fillNoise(buffer->data(), buffer->size(), random);
  }
  outputBefore_.assign(output_.data(), output_.data() + output_.size());
  sourceABefore_.assign(sourceA_.data(), sourceA_.data() + sourceA_.size());
  sourceBBefore_.assign(sourceB_.data(), sourceB_.data() + sourceB_.size());
}

size_t TestFrames::firstRowOffset() const {
  // With 4 rows at a pitch of 12 the last row starts at 36. Without the test for zero rows the
  // unsigned subtraction result would be a huge row count.
  return fallingRows_ && frameRows_ > 0 ? (static_cast<size_t>(frameRows_) - 1) * rowPitch_ : 0;
}

uint8_t* TestFrames::output() const { return outputBuffer().data() + outputOffset_; }

// output_ is allocated even when the output lies in a source; no call points at it then, and the
// checks expect it to stay unchanged.
const GuardedBuffer& TestFrames::outputBuffer() const {
  if (!outputIn_) return output_;
  return outputIn_->source == OutputInSource::Source::A ? sourceA_ : sourceB_;
}

const std::vector<uint8_t>& TestFrames::outputBufferBefore() const {
  if (!outputIn_) return outputBefore_;
  return outputIn_->source == OutputInSource::Source::A ? sourceABefore_ : sourceBBefore_;
}

// An output overlapping a source overwrites part of it, so a reference worked out after the render
// must read the saved bytes. Each pointer keeps its distance from its buffer's start, and a null
// source stays null.
TransitionCall TestFrames::onSourcesBefore(const TransitionCall& call) const {
  TransitionCall before = call;
  auto keptAside = [](const uint8_t* frame, const GuardedBuffer& buffer,
                      const std::vector<uint8_t>& bytes) {
    return frame == nullptr ? nullptr : bytes.data() + (frame - buffer.data());
  };
  before.sourceA = keptAside(call.sourceA, sourceA_, sourceABefore_);
  before.sourceB = keptAside(call.sourceB, sourceB_, sourceBBefore_);
  return before;
}

TransitionCall TestFrames::call(RegionSpec region, float progress, uint32_t direction,
                                uint32_t options, std::optional<RenderWindow> window) const {
  // The three frames start at the same row offset, and the negated pitch then leads from the last
  // row in memory back to the first.
  const size_t first = firstRowOffset();
  const auto pitch = static_cast<int64_t>(rowPitch_);
  return makeTransitionCall(
      {.output = output() + first,
       .sourceA = sourceA() + first,
       .sourceB = sourceB() + first,
       .frameWidth = frameWidth_,
       .rowPitch = fallingRows_ ? -pitch : pitch,
       .bytesPerPixel = bytesPerPixel_},
      region, {.progress = progress, .direction = direction, .options = options}, window);
}

void TestFrames::resetOutput() {
  std::memcpy(outputBuffer().data(), outputBufferBefore().data(), outputBufferBefore().size());
}

// Those that hold no output.
::testing::AssertionResult TestFrames::sourcesUnchanged() const {
  // The buffer holding the output is skipped, since a render may rightly change it; callers
  // compare that one themselves.
  const GuardedBuffer* holder = &outputBuffer();
  if (holder != &sourceA_) {
    if (auto same = sameBytes(sourceA_.data(), sourceABefore_.data(), sourceA_.size(), "sourceA");
        !same) {
      return same;
    }
  }
  if (holder == &sourceB_) return ::testing::AssertionSuccess();
  return sameBytes(sourceB_.data(), sourceBBefore_.data(), sourceB_.size(), "sourceB");
}

::testing::AssertionResult TestFrames::untouched() const {
  if (auto same = sourcesUnchanged(); !same) return same;
  if (auto same = sameBytes(output_.data(), outputBefore_.data(), output_.size(), "output");
      !same) {
    return same;
  }
  // This adds something only when the output lies in a source: sourcesUnchanged passed over that
  // buffer. Otherwise it repeats the comparison above.
  return sameBytes(outputBuffer().data(), outputBufferBefore().data(), outputBuffer().size(),
                   outputIn_ ? "the source holding the output" : "output");
}

::testing::AssertionResult TestFrames::matchesReference(const TransitionCall& call) const {
  const TransitionCall before = onSourcesBefore(call);
  // referenceOutput takes the earlier bytes by value, so the saved copy stays intact for further
  // checks. The offset is that of call.output in the holding buffer: the output's own offset plus
  // that of the first row.
  const std::vector<uint8_t> expectedOutput = referenceOutput(
      before, referenceFrame(before), outputBufferBefore(), outputOffset_ + firstRowOffset());
  if (auto same = sourcesUnchanged(); !same) return same;
  if (outputIn_) {
    // The output's own buffer is not the call's.
    if (auto same = sameBytes(output_.data(), outputBefore_.data(), output_.size(), "output");
        !same) {
      return same;
    }
  }
  const GuardedBuffer& holder = outputBuffer();
  // The whole holding buffer is compared, so a stray write to row padding, outside the region or
  // to the source's own bytes fails as well.
  auto same = sameBytes(holder.data(), expectedOutput.data(), holder.size(),
                        outputIn_ ? "the source holding the output" : "output");
  if (!same) {
    same << " (frame " << frameWidth_ << "x" << frameRows_ << " of " << bytesPerPixel_
         << "-byte pixels, pitch " << call.rowPitch << ", region " << call.regionX << ","
         << call.regionY << " " << call.regionWidth << "x" << call.regionHeight;
    if (call.window) {
      same << ", window " << call.window->x << "," << call.window->y << " " << call.window->width
           << "x" << call.window->height;
    }
    same << ", progress " << call.progress << ", direction 0x" << std::hex << call.direction
         << ", options 0x" << call.options << ", mask value " << call.maskValue
         << ", composite value 0x" << call.compositeValue << std::dec << ")";
  }
  return same;
}

std::vector<uint8_t> TestFrames::outputRegion(RegionSpec region) const {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < region.height; ++y) {
    const size_t callRow = region.y + static_cast<size_t>(y);
    // With falling rows, call row 0 of a 4-row frame is memory row 3, and call row 3 is memory row
    // 0.
    const size_t memoryRow = fallingRows_ ? static_cast<size_t>(frameRows_) - 1 - callRow : callRow;
    const uint8_t* row =
        output() + memoryRow * rowPitch_ + bytesPerPixel_ * static_cast<size_t>(region.x);
    // Only the region's pixels are appended, so rows follow one another without padding; a region
    // of height 0 gives an empty vector.
    bytes.insert(bytes.end(), row, row + bytesPerPixel_ * static_cast<size_t>(region.width));
  }
  return bytes;
}

}  // namespace ds::test
