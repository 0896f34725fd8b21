/*
 * Builds noise-filled images for the clips to hand over and works out which bytes a render should
 * leave behind. The constructor turns bounds, format and layout into a guarded buffer, a signed
 * row step and a pointer to the bottom-left pixel, on which pixel() relies. To check a render,
 * take the output's bytes() beforehand, draw the frame with referenceOfxFrame, let
 * expectedOfxOutput lay its window over the earlier bytes, then compare through
 * firstOfxDifference. These byte vectors follow the order of the buffer's spans, so indexOf is
 * valid just for vectors taken from the same image.
 */
#include "tests/ofx/ofx_test_images.h"

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

#include "interface/corner_names.h"
#include "render/transition_call.h"
#include "tests/support/reference.h"

namespace ds::test {
namespace {

// Padding that keeps every component aligned yet is no whole number of pixels.
constexpr size_t RowPaddingBytes = 20;

GuardedBuffer::Rows rowsOf(size_t count, size_t bytes, OfxRowLayout layout) {
  switch (layout) {
    case OfxRowLayout::Packed:
      return {count, bytes, bytes, false};
    case OfxRowLayout::Padded:
    case OfxRowLayout::Falling:
      return {count, bytes, bytes + RowPaddingBytes, false};
    case OfxRowLayout::FencedEnd:
    case OfxRowLayout::FencedStart:
      break;
  }
  // The fenced layouts name no pitch of their own; the constructor reads the real one back from
  // the buffer.
  return {count, bytes, 0, true};
}

// Must agree with falling(): the two layouts with negative row bytes are the ones placed flush to
// the start, the rising ones flush to the end.
GuardedBuffer::Placement placementOf(OfxRowLayout layout) {
  return layout == OfxRowLayout::Falling || layout == OfxRowLayout::FencedStart
             ? GuardedBuffer::Placement::FlushStart
             : GuardedBuffer::Placement::FlushEnd;
}

bool falling(OfxRowLayout layout) {
  return layout == OfxRowLayout::Falling || layout == OfxRowLayout::FencedStart;
}

bool inside(const ofx::RectI& rect, int32_t x, int32_t y) {
  return x >= rect.x1 && x < rect.x2 && y >= rect.y1 && y < rect.y2;
}

}  // namespace

const char* nameOf(OfxRowLayout layout) {
  switch (layout) {
    case OfxRowLayout::Packed:
      return "packed";
    case OfxRowLayout::Padded:
      return "padded";
    case OfxRowLayout::Falling:
      return "falling";
    case OfxRowLayout::FencedEnd:
      return "fenced at each row's end";
    case OfxRowLayout::FencedStart:
      return "falling, fenced at each row's start";
  }
  return "?";
}

// Empty or inverted bounds still get a buffer of one pixel by one row, so data_ points at real
// memory, while width() and height() go on reporting the bounds as given.
OfxTestImage::OfxTestImage(const ofx::RectI& bounds, OfxPixelFormat format, OfxRowLayout layout,
                           uint32_t seed)
    : bounds_(bounds),
      format_(format),
      buffer_(
          rowsOf(static_cast<size_t>(std::max(bounds.y2 - bounds.y1, 1)),
                 static_cast<size_t>(std::max(bounds.x2 - bounds.x1, 1)) * format.bytesPerPixel(),
                 layout),
          placementOf(layout)) {
  const auto pitch = static_cast<int>(buffer_.pitch());
  const int rows = std::max(height(), 1);
  if (falling(layout)) {
    rowBytes_ = -pitch;
    // The bottom row lies last in memory and higher rows step backwards. Three padded rows of four
    // 4-byte pixels have a pitch of 16 + 20 = 36, so data_ is at offset 72, rowBytes_ is -36 and
    // the top row lands at offset 0.
    data_ = buffer_.data() + static_cast<size_t>(rows - 1) * buffer_.pitch();
  } else {
    rowBytes_ = pitch;
    data_ = buffer_.data();
  }
  std::mt19937 random(seed);
  for (const GuardedBuffer::Span& span : buffer_.spans()) {
    for (size_t i = 0; i < span.bytes; ++i) {
      // Keeps the low 8 bits of each draw, so one seed gives the same bytes for the same spans.
      // Only the spans are written, as a fenced buffer has inaccessible pages between its rows.
      buffer_.data()[span.offset + i] = static_cast<uint8_t>(random());
    }
  }
}

// The offsets are signed because rowBytes_ may be negative and the bounds need not start at 0.
// Nothing checks that (x, y) lies within the bounds.
uint8_t* OfxTestImage::pixel(int32_t x, int32_t y) const {
  return data_ + static_cast<ptrdiff_t>(y - bounds_.y1) * rowBytes_ +
         static_cast<ptrdiff_t>(x - bounds_.x1) * bytesPerPixel();
}

OfxHandedImage OfxTestImage::handed() const {
  OfxHandedImage handed;
  handed.data = data_;
  handed.bounds = bounds_;
  handed.rowBytes = rowBytes_;
  handed.depth = format_.depth;
  handed.components = format_.components;
  return handed;
}

std::vector<uint8_t> OfxTestImage::bytes() const {
  std::vector<uint8_t> all;
  for (const GuardedBuffer::Span& span : buffer_.spans()) {
    all.insert(all.end(), buffer_.data() + span.offset, buffer_.data() + span.offset + span.bytes);
  }
  return all;
}

// Adds up the lengths of the spans passed so far. With 16-byte spans at offsets 0 and 36, an
// address at offset 40 gives 16 + 40 - 36 = 20. An address before the buffer wraps to a huge
// offset, matches no span and throws.
size_t OfxTestImage::indexOf(const uint8_t* address) const {
  const auto offset = static_cast<size_t>(address - buffer_.data());
  size_t index = 0;
  for (const GuardedBuffer::Span& span : buffer_.spans()) {
    if (offset >= span.offset && offset < span.offset + span.bytes) {
      return index + offset - span.offset;
    }
    index += span.bytes;
  }
  throw std::out_of_range("address outside the image's buffer");
}

std::vector<uint8_t> OfxTestImage::packedPixels() const {
  const size_t rowBytes = static_cast<size_t>(width()) * bytesPerPixel();
  std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(height()));
  for (int32_t y = 0; y < height(); ++y) {
    std::memcpy(&pixels[static_cast<size_t>(y) * rowBytes], pixel(bounds_.x1, bounds_.y1 + y),
                rowBytes);
  }
  return pixels;
}

float ofxCoreProgress(double progress) {
  // NaN needs its own test: it compares false with both limits and would otherwise reach the cast.
  if (std::isnan(progress) || progress <= 0.0) return 0.0f;
  if (progress >= 1.0) return 1.0f;
  return static_cast<float>(progress);
}

// Both sources must have the same size and format: the width, height and pixel size come from
// `from` alone and are used to read `to` as well.
std::vector<uint8_t> referenceOfxFrame(const OfxTestImage& from, const OfxTestImage& to,
                                       const OfxSettings& settings) {
  std::vector<uint8_t> sourceA = from.packedPixels();
  std::vector<uint8_t> sourceB = to.packedPixels();
  std::vector<uint8_t> output(sourceA.size());
  const uint32_t n = from.bytesPerPixel();
  const TransitionCall call = makeTransitionCall(
      {.output = output.data(),
       .sourceA = sourceA.data(),
       .sourceB = sourceB.data(),
       .frameWidth = from.width(),
       .rowPitch = int64_t{from.width()} * n,
       .bytesPerPixel = n},
      wholeFrame(from.width(), from.height()),
      {.progress = ofxCoreProgress(settings.progress),
       // Row 0 is the frame's bottom row, as OpenFX hands it over.
       .direction = cornerBit(ScreenCorners[settings.corner], RowOrder::BottomUp),
       .options = settings.reverse ? OptReverse : 0u});
  return referenceFrame(call).regionPixels;
}

std::vector<uint8_t> expectedOfxOutput(const OfxTestImage& output, std::vector<uint8_t> before,
                                       const std::vector<uint8_t>& frame,
                                       const ofx::RectI& frameBounds, const ofx::RectI& window) {
  const uint32_t n = output.bytesPerPixel();
  const int32_t frameWidth = frameBounds.x2 - frameBounds.x1;
  const ofx::RectI& b = output.bounds();
  for (int32_t y = std::max(b.y1, window.y1); y < std::min(b.y2, window.y2); ++y) {
    for (int32_t x = std::max(b.x1, window.x1); x < std::min(b.x2, window.x2); ++x) {
      // Output and sources may have different bounds, so the frame index is counted from the
      // frame's own corner. For a frame 4 wide starting at (10, 5), pixel (12, 6) is 1 * 4 + 2 =
      // 6. The window, once clipped to the output, must lie inside the frame, as this index is not
      // checked.
      const size_t pixel = static_cast<size_t>(y - frameBounds.y1) * frameWidth +
                           static_cast<size_t>(x - frameBounds.x1);
      std::memcpy(&before[output.indexOf(output.pixel(x, y))], &frame[pixel * n], n);
    }
  }
  return before;
}

std::string firstOfxDifference(const OfxTestImage& output, const std::vector<uint8_t>& actual,
                               const std::vector<uint8_t>& expected, const ofx::RectI& window) {
  if (actual == expected) return "";
  if (actual.size() != expected.size()) return "the output's size changed";
  // The search needs no end test: the sizes are equal and the contents are not, so some byte
  // differs.
  size_t index = 0;
  while (actual[index] == expected[index]) ++index;
  std::ostringstream text;
  text << "the output's byte " << index << " is " << int{actual[index]} << ", not "
       << int{expected[index]};
  const uint32_t n = output.bytesPerPixel();
  const ofx::RectI& b = output.bounds();
  for (int32_t y = b.y1; y < b.y2; ++y) {
    for (int32_t x = b.x1; x < b.x2; ++x) {
      const size_t first = output.indexOf(output.pixel(x, y));
      // A pixel owns the n bytes from its first one; the differing byte may be any of them.
      if (index < first || index >= first + n) continue;
      text << ": pixel (" << x << ", " << y << "), "
           << (inside(window, x, y) ? "inside" : "outside") << " the window (" << window.x1 << ", "
           << window.y1 << ")-(" << window.x2 << ", " << window.y2 << ")";
      return text.str();
    }
  }
  // No pixel of the bounds owns the byte, so it lies in the space between rows.
  text << ": padding between rows";
  return text.str();
}

}  // namespace ds::test
