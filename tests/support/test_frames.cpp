#include "tests/support/test_frames.h"

#include <cstring>
#include <random>

#include "render/frame_view.h"

namespace ds::test {
namespace {

void fillNoise(uint8_t* bytes, size_t count, std::mt19937& random) {
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(random());
}

size_t pitchOf(int32_t frameWidth, FrameLayout layout) {
  if (layout.rowPitch != 0) return layout.rowPitch;
  return static_cast<size_t>(rowPitchFor(frameWidth, layout.bytesPerPixel));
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

TestFrames::TestFrames(int32_t frameWidth, int32_t frameRows, uint32_t seed, FrameLayout layout,
                       GuardedBuffer::Placement placement)
    : frameWidth_(frameWidth),
      frameRows_(frameRows),
      bytesPerPixel_(layout.bytesPerPixel),
      rowPitch_(pitchOf(frameWidth, layout)),
      fallingRows_(layout.fallingRows),
      output_(rowPitch_ * frameRows, placement),
      sourceA_(rowPitch_ * frameRows, placement),
      sourceB_(rowPitch_ * frameRows, placement) {
  std::mt19937 random(seed);
  for (const GuardedBuffer* buffer : {&output_, &sourceA_, &sourceB_}) {
    fillNoise(buffer->data(), buffer->size(), random);
  }
  outputBefore_.assign(output_.data(), output_.data() + output_.size());
  sourceABefore_.assign(sourceA_.data(), sourceA_.data() + sourceA_.size());
  sourceBBefore_.assign(sourceB_.data(), sourceB_.data() + sourceB_.size());
}

size_t TestFrames::firstRowOffset() const {
  return fallingRows_ && frameRows_ > 0 ? (static_cast<size_t>(frameRows_) - 1) * rowPitch_ : 0;
}

TransitionCall TestFrames::call(RegionSpec region, float progress, uint32_t direction,
                                uint32_t options, std::optional<RenderWindow> window) const {
  const size_t first = firstRowOffset();
  const auto pitch = static_cast<int64_t>(rowPitch_);
  return makeTransitionCall(
      {.output = output_.data() + first,
       .sourceA = sourceA_.data() + first,
       .sourceB = sourceB_.data() + first,
       .frameWidth = frameWidth_,
       .rowPitch = fallingRows_ ? -pitch : pitch,
       .bytesPerPixel = bytesPerPixel_},
      region, {.progress = progress, .direction = direction, .options = options}, window);
}

void TestFrames::resetOutput() {
  std::memcpy(output_.data(), outputBefore_.data(), outputBefore_.size());
}

::testing::AssertionResult TestFrames::sourcesUnchanged() const {
  if (auto same = sameBytes(sourceA_.data(), sourceABefore_.data(), sourceA_.size(), "sourceA");
      !same) {
    return same;
  }
  return sameBytes(sourceB_.data(), sourceBBefore_.data(), sourceB_.size(), "sourceB");
}

::testing::AssertionResult TestFrames::untouched() const {
  if (auto same = sourcesUnchanged(); !same) return same;
  return sameBytes(output_.data(), outputBefore_.data(), output_.size(), "output");
}

::testing::AssertionResult TestFrames::matchesReference(const TransitionCall& call) const {
  const std::vector<uint8_t> expectedOutput =
      referenceOutput(call, referenceFrame(call), outputBefore_, firstRowOffset());
  if (auto same = sourcesUnchanged(); !same) return same;
  auto same = sameBytes(output_.data(), expectedOutput.data(), output_.size(), "output");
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
    const size_t memoryRow = fallingRows_ ? static_cast<size_t>(frameRows_) - 1 - callRow : callRow;
    const uint8_t* row =
        output_.data() + memoryRow * rowPitch_ + bytesPerPixel_ * static_cast<size_t>(region.x);
    bytes.insert(bytes.end(), row, row + bytesPerPixel_ * static_cast<size_t>(region.width));
  }
  return bytes;
}

}  // namespace ds::test
