// The OpenFX door given an output over a source, as a host that renders in place hands it over:
// the Output clip's image in SourceFrom's or SourceTo's memory, the same image or moved against
// it by a row, a pixel or half the frame, or a tile of it at its own place. Every render draws
// what a separate output would show and writes nothing else of that memory.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "interface/corner_names.h"
#include "ofx/ofx_api.h"
#include "tests/ofx/ofx_test_host.h"
#include "tests/ofx/ofx_test_images.h"
#include "tests/support/guarded_buffer.h"

namespace ds::test {
namespace {

constexpr OfxPixelFormat Rgba8{ofx::BitDepthByte, ofx::ImageComponentRgba};
constexpr int32_t FrameWidth = 40;
constexpr int32_t FrameRows = 30;
constexpr ofx::RectI Frame{-6, 3, -6 + FrameWidth, 3 + FrameRows};  // off the origin
constexpr ptrdiff_t Pitch = ptrdiff_t{FrameWidth} * 4;

OfxHost& host() {
  static OfxHost& loaded = []() -> OfxHost& {
    useTheBuiltBundle();
    return OfxHost::get();
  }();
  return loaded;
}

// A source's pixels in memory with room on both sides, so that an output moved against the
// source by up to half the frame lies in the same memory. Rows rise from the bottom row, or fall
// (negative row bytes).
class SourceMemory {
 public:
  SourceMemory(const OfxTestImage& image, bool fallingRows)
      : buffer_(2 * Margin + static_cast<size_t>(Pitch) * FrameRows),
        rowBytes_(fallingRows ? -Pitch : Pitch) {
    std::memset(buffer_.data(), 0x5A, buffer_.size());
    bottomLeft_ = buffer_.data() + Margin + (fallingRows ? (FrameRows - 1) * Pitch : 0);
    for (int32_t y = Frame.y1; y < Frame.y2; ++y) {
      std::memcpy(pixel(bottomLeft_, Frame, Frame.x1, y), image.pixel(Frame.x1, y),
                  static_cast<size_t>(Pitch));
    }
  }

  OfxHandedImage source() const { return handed(bottomLeft_, Frame); }
  // An image of `bounds` whose pixel at the frame's bottom left would lie `shift` bytes from the
  // source's.
  OfxHandedImage output(ptrdiff_t shift, const ofx::RectI& bounds) const {
    uint8_t* frameStart = bottomLeft_ + shift;
    return handed(pixel(frameStart, Frame, bounds.x1, bounds.y1), bounds);
  }
  std::vector<uint8_t> bytes() const {
    return std::vector<uint8_t>(buffer_.data(), buffer_.data() + buffer_.size());
  }
  // The index in bytes() of pixel (x, y) of an image handed over by output().
  size_t indexOf(const OfxHandedImage& image, int32_t x, int32_t y) const {
    return static_cast<size_t>(pixel(static_cast<uint8_t*>(image.data), image.bounds, x, y) -
                               buffer_.data());
  }

 private:
  static constexpr size_t Margin = static_cast<size_t>(Pitch) * (FrameRows / 2 + 1);
  uint8_t* pixel(uint8_t* bottomLeft, const ofx::RectI& bounds, int32_t x, int32_t y) const {
    return bottomLeft + ptrdiff_t{y - bounds.y1} * rowBytes_ + ptrdiff_t{x - bounds.x1} * 4;
  }
  OfxHandedImage handed(uint8_t* data, const ofx::RectI& bounds) const {
    OfxHandedImage image;
    image.data = data;
    image.bounds = bounds;
    image.rowBytes = static_cast<int>(rowBytes_);
    image.depth = Rgba8.depth;
    image.components = Rgba8.components;
    return image;
  }

  GuardedBuffer buffer_;
  ptrdiff_t rowBytes_;
  uint8_t* bottomLeft_ = nullptr;
};

enum class Holder { SourceFrom, SourceTo };

struct InPlaceCase {
  const char* name;
  Holder holder;
  int32_t rows, pixels;  // the output moved from the source, in the source's rows
  ofx::RectI window;
  bool tile;  // the output is the window alone, at its place; else of the frame's bounds
  bool fallingRows;
};

constexpr ofx::RectI Quarter{Frame.x1 + 7, Frame.y1 + 4, Frame.x1 + 27, Frame.y1 + 19};

// clang-format off
constexpr InPlaceCase Cases[] = {
    {"the output is SourceFrom", Holder::SourceFrom, 0, 0, Frame, false, false},
    {"the output is SourceTo", Holder::SourceTo, 0, 0, Frame, false, false},
    {"one row past SourceFrom", Holder::SourceFrom, 1, 0, Frame, false, false},
    {"one row before SourceFrom", Holder::SourceFrom, -1, 0, Frame, false, false},
    {"one row past SourceTo", Holder::SourceTo, 1, 0, Frame, false, false},
    {"one row before SourceTo", Holder::SourceTo, -1, 0, Frame, false, false},
    {"one pixel past SourceFrom", Holder::SourceFrom, 0, 1, Frame, false, false},
    {"one pixel before SourceTo", Holder::SourceTo, 0, -1, Frame, false, false},
    {"half SourceFrom past it", Holder::SourceFrom, FrameRows / 2, 3, Frame, false, false},
    {"half SourceTo before it", Holder::SourceTo, -FrameRows / 2, -3, Frame, false, false},
    {"SourceFrom in falling rows", Holder::SourceFrom, 0, 0, Frame, false, true},
    {"one row past SourceTo in falling rows", Holder::SourceTo, 1, 0, Frame, false, true},
    // A host that renders a window of the frame in place: the window shows what the whole
    // frame shows there, whether the output is the whole frame or the tile alone.
    {"a window of SourceFrom", Holder::SourceFrom, 0, 0, Quarter, false, false},
    {"a tile of SourceTo at its place", Holder::SourceTo, 0, 0, Quarter, true, false},
    {"a tile of SourceFrom one row down", Holder::SourceFrom, -1, 0, Quarter, true, true},
};
// clang-format on

constexpr double Progresses[] = {0.0, 0.3, 0.6, 1.0};

TEST(OfxInPlace, AnOutputOverASourceDrawsWhatASeparateOneShows) {
  ASSERT_NO_THROW(host()) << "the bundle does not load";
  OfxInstance instance(ofx::ImageEffectContextTransition);
  ASSERT_EQ(instance.created(), ofx::StatOK);
  int corner = 0;
  for (const InPlaceCase& c : Cases) {
    for (const bool reverse : {false, true}) {
      for (const double progress : Progresses) {
        const OfxSettings settings{progress, corner++ % static_cast<int>(std::size(ScreenCorners)),
                                   reverse};
        SCOPED_TRACE(::testing::Message()
                     << c.name << ", progress " << progress << (reverse ? ", reverse" : ""));
        OfxTestImage from(Frame, Rgba8, OfxRowLayout::Packed, 31);
        OfxTestImage to(Frame, Rgba8, OfxRowLayout::Packed, 32);
        const std::vector<uint8_t> frame = referenceOfxFrame(from, to, settings);
        const bool inFrom = c.holder == Holder::SourceFrom;
        const SourceMemory memory(inFrom ? from : to, c.fallingRows);
        from.makeReadOnly();
        to.makeReadOnly();
        const ptrdiff_t shift = ptrdiff_t{c.rows} * Pitch + ptrdiff_t{c.pixels} * 4;
        const OfxHandedImage output = memory.output(shift, c.tile ? c.window : Frame);

        instance.param(ofx::TransitionParamName).setDouble(settings.progress);
        instance.param("corner").setInt(settings.corner);
        instance.param("reverse").setInt(settings.reverse ? 1 : 0);
        instance.setImage(ofx::TransitionSourceFromClipName,
                          inFrom ? memory.source() : from.handed());
        instance.setImage(ofx::TransitionSourceToClipName, inFrom ? to.handed() : memory.source());
        instance.setImage(ofx::OutputClipName, output);
        std::vector<uint8_t> expected = memory.bytes();
        ASSERT_EQ(instance.render({.window = c.window}), ofx::StatOK);
        EXPECT_EQ(instance.imagesHeld(), 0);

        for (int32_t y = c.window.y1; y < c.window.y2; ++y) {
          for (int32_t x = c.window.x1; x < c.window.x2; ++x) {
            const size_t shown =
                static_cast<size_t>(y - Frame.y1) * FrameWidth + static_cast<size_t>(x - Frame.x1);
            std::memcpy(&expected[memory.indexOf(output, x, y)], &frame[shown * 4], 4);
          }
        }
        const std::vector<uint8_t> actual = memory.bytes();
        size_t differing = 0;
        for (size_t i = 0; i < actual.size(); ++i) differing += actual[i] != expected[i];
        ASSERT_EQ(differing, 0u) << "bytes of the source's memory differ from the reference";
      }
    }
  }
}

}  // namespace
}  // namespace ds::test
