// The OpenFX door's decoding of the host's images and parameters, without a host: what it
// refuses, and where the drawn pixels land for every layout an OpenFX host may hand over (bounds
// away from the origin, padded and falling rows, an output that is a tile of its own layout). The
// images lie in guarded memory and each render is checked against the trivial reference drawn
// on plain copies of the same pixels.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "interface/effect_bits.h"
#include "ofx/image_call.h"
#include "render/transition.h"
#include "render/transition_call.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/reference.h"
#include "tests/support/seeded_rounds.h"

namespace ds::test {
namespace {

using ofx::ImageDescription;
using ofx::RectI;
using ofx::Refusal;
using ofx::RenderRequest;

int widthOf(const RectI& rect) { return rect.x2 - rect.x1; }
int heightOf(const RectI& rect) { return rect.y2 - rect.y1; }

// An image in a host's own layout: rows `padding` bytes longer than the pixels, falling in
// memory when asked, the data pointer at the bottom-left pixel. Its last byte touches a guard
// page, so a write past the image faults.
class HostImage {
 public:
  HostImage(RectI bounds, uint32_t bytesPerPixel, int padding, bool falling)
      : bounds_(bounds),
        bytesPerPixel_(bytesPerPixel),
        pitch_(static_cast<size_t>(widthOf(bounds)) * bytesPerPixel + padding),
        buffer_(pitch_ * static_cast<size_t>(heightOf(bounds))),
        falling_(falling) {}

  uint8_t* data() const {
    return falling_ ? buffer_.data() + pitch_ * static_cast<size_t>(heightOf(bounds_) - 1)
                    : buffer_.data();
  }
  int rowBytes() const { return falling_ ? -static_cast<int>(pitch_) : static_cast<int>(pitch_); }
  const RectI& bounds() const { return bounds_; }

  // The pixel at (x, y) of the host's coordinates.
  uint8_t* pixel(int x, int y) const {
    return data() + static_cast<ptrdiff_t>(y - bounds_.y1) * rowBytes() +
           static_cast<ptrdiff_t>(x - bounds_.x1) * bytesPerPixel_;
  }

  // Bytes from the buffer's start to the pixel at (x, y).
  size_t offsetOf(int x, int y) const { return static_cast<size_t>(pixel(x, y) - buffer_.data()); }

  void fill(std::mt19937& random) {
    for (size_t i = 0; i < buffer_.size(); ++i) buffer_.data()[i] = static_cast<uint8_t>(random());
  }
  std::vector<uint8_t> bytes() const {
    return std::vector<uint8_t>(buffer_.data(), buffer_.data() + buffer_.size());
  }

  // Its rows bottom first, packed: the frame as a plain call states it.
  std::vector<uint8_t> packedRows() const {
    const size_t rowBytes = static_cast<size_t>(widthOf(bounds_)) * bytesPerPixel_;
    std::vector<uint8_t> rows;
    for (int y = bounds_.y1; y < bounds_.y2; ++y) {
      const uint8_t* row = pixel(bounds_.x1, y);
      rows.insert(rows.end(), row, row + rowBytes);
    }
    return rows;
  }

  ImageDescription description(const char* depth, const char* components) const {
    return {data(), bounds_, rowBytes(), depth, components, depth, components};
  }

 private:
  RectI bounds_;
  uint32_t bytesPerPixel_;
  size_t pitch_;
  GuardedBuffer buffer_;
  bool falling_;
};

// ---- Refusals -----------------------------------------------------------------------------------

// Three RGBA byte images of one frame away from the origin, and a window inside it: drawable.
struct ValidRequest {
  static constexpr RectI Bounds{10, 20, 16, 24};
  HostImage from{Bounds, 4, 0, false};
  HostImage to{Bounds, 4, 0, false};
  HostImage output{Bounds, 4, 0, false};
  RenderRequest request;

  ValidRequest() {
    request.sourceFrom = from.description(ofx::BitDepthByte, ofx::ImageComponentRgba);
    request.sourceTo = to.description(ofx::BitDepthByte, ofx::ImageComponentRgba);
    request.output = output.description(ofx::BitDepthByte, ofx::ImageComponentRgba);
    request.renderWindow = {11, 21, 15, 24};
    request.progress = 0.5;
  }
};

TEST(OfxImageCall, RefusesWhatCannotBeDrawnWithTheStatusOfItsCause) {
  using Change = std::function<void(RenderRequest&)>;
  const struct {
    const char* name;
    Change change;
    Refusal refusal;
    ofx::Status status;
  } cases[] = {
      {"no SourceFrom image", [](RenderRequest& r) { r.sourceFrom.data = nullptr; },
       Refusal::MissingImage, ofx::StatErrImageFormat},
      {"no SourceTo image", [](RenderRequest& r) { r.sourceTo.data = nullptr; },
       Refusal::MissingImage, ofx::StatErrImageFormat},
      {"no output image", [](RenderRequest& r) { r.output.data = nullptr; }, Refusal::MissingImage,
       ofx::StatErrImageFormat},
      {"no depth said", [](RenderRequest& r) { r.sourceTo.depth = r.sourceTo.clipDepth = nullptr; },
       Refusal::UnsupportedFormat, ofx::StatErrImageFormat},
      {"depth none",
       [](RenderRequest& r) { r.output.depth = r.output.clipDepth = ofx::BitDepthNone; },
       Refusal::UnsupportedFormat, ofx::StatErrImageFormat},
      {"components none",
       [](RenderRequest& r) {
         r.sourceFrom.components = r.sourceFrom.clipComponents = ofx::ImageComponentNone;
       },
       Refusal::UnsupportedFormat, ofx::StatErrImageFormat},
      // As a host seen handing byte images to a plug-in whose clips said float.
      {"byte image of a float clip",
       [](RenderRequest& r) { r.sourceTo.clipDepth = "OfxBitDepthFloat"; },
       Refusal::FormatDiffersFromClip, ofx::StatErrImageFormat},
      {"RGBA output of an Alpha clip",
       [](RenderRequest& r) { r.output.clipComponents = ofx::ImageComponentAlpha; },
       Refusal::FormatDiffersFromClip, ofx::StatErrImageFormat},
      {"SourceTo in floats",
       [](RenderRequest& r) { r.sourceTo.depth = r.sourceTo.clipDepth = ofx::BitDepthFloat; },
       Refusal::FormatsDiffer, ofx::StatErrImageFormat},
      {"output in RGB",
       [](RenderRequest& r) {
         r.output.components = r.output.clipComponents = ofx::ImageComponentRgb;
       },
       Refusal::FormatsDiffer, ofx::StatErrImageFormat},
      {"empty bounds", [](RenderRequest& r) { r.output.bounds.x2 = r.output.bounds.x1; },
       Refusal::BadBounds, ofx::StatErrImageFormat},
      {"inverted bounds", [](RenderRequest& r) { r.sourceFrom.bounds.y2 = 0; }, Refusal::BadBounds,
       ofx::StatErrImageFormat},
      {"bounds wider than an int32",
       [](RenderRequest& r) {
         r.sourceFrom.bounds.x1 = r.sourceTo.bounds.x1 = INT_MIN;
         r.sourceFrom.bounds.x2 = r.sourceTo.bounds.x2 = INT_MAX;
       },
       Refusal::BadBounds, ofx::StatErrImageFormat},
      // Bounds an int32 holds, rows no process can have: found by the fuzzer, the output's
      // window was addressed past address 0 (or far past the image) before the core looked.
      {"output rows falling past address 0",
       [](RenderRequest& r) {
         r.output.bounds.y1 = -(1 << 30);
         r.output.bounds.y2 = (1 << 30) - 1;
         r.output.rowBytes = -(1 << 24);
       },
       Refusal::BadBounds, ofx::StatErrImageFormat},
      {"output rows spanning more than any process's memory",
       [](RenderRequest& r) {
         r.output.bounds.y1 = -(1 << 30);
         r.output.bounds.y2 = (1 << 30) - 1;
         r.output.rowBytes = 1 << 26;
       },
       Refusal::BadBounds, ofx::StatErrImageFormat},
      {"sources spanning more than any process's memory",
       [](RenderRequest& r) {
         r.sourceFrom.bounds.y2 = r.sourceTo.bounds.y2 = 1 << 30;
         r.sourceFrom.rowBytes = r.sourceTo.rowBytes = 1 << 27;
       },
       Refusal::BadBounds, ofx::StatErrImageFormat},
      {"SourceTo one row taller", [](RenderRequest& r) { ++r.sourceTo.bounds.y2; },
       Refusal::SourceBoundsDiffer, ofx::StatErrImageFormat},
      {"SourceTo one pixel to the right",
       [](RenderRequest& r) {
         ++r.sourceTo.bounds.x1;
         ++r.sourceTo.bounds.x2;
       },
       Refusal::SourceBoundsDiffer, ofx::StatErrImageFormat},
      {"rows a byte short", [](RenderRequest& r) { r.sourceTo.rowBytes -= 1; },
       Refusal::RowsOverlap, ofx::StatErrImageFormat},
      {"falling rows a byte short",
       [](RenderRequest& r) { r.output.rowBytes = -(r.output.rowBytes - 1); }, Refusal::RowsOverlap,
       ofx::StatErrImageFormat},
      {"no row bytes", [](RenderRequest& r) { r.sourceFrom.rowBytes = 0; }, Refusal::RowsOverlap,
       ofx::StatErrImageFormat},
      {"window past the sources' right",
       [](RenderRequest& r) { r.renderWindow.x2 = ValidRequest::Bounds.x2 + 1; },
       Refusal::WindowNotCovered, ofx::StatErrImageFormat},
      {"window below the sources",
       [](RenderRequest& r) { r.renderWindow.y1 = ValidRequest::Bounds.y1 - 1; },
       Refusal::WindowNotCovered, ofx::StatErrImageFormat},
      {"output tile short of the window",
       [](RenderRequest& r) { r.output.bounds.x1 = r.renderWindow.x1 + 1; },
       Refusal::WindowNotCovered, ofx::StatErrImageFormat},
      {"corner -1", [](RenderRequest& r) { r.corner = -1; }, Refusal::UnknownCorner,
       ofx::StatErrValue},
      {"corner 4", [](RenderRequest& r) { r.corner = 4; }, Refusal::UnknownCorner,
       ofx::StatErrValue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ValidRequest valid;
    c.change(valid.request);
    const ofx::ImageCall decoded = ofx::decodeImageCall(valid.request);
    EXPECT_EQ(decoded.refusal, c.refusal);
    EXPECT_FALSE(decoded.call.has_value());
    EXPECT_EQ(ofx::refusalStatus(decoded.refusal), c.status);
  }
}

TEST(OfxImageCall, DrawsWhereTheClipsSayNothingAndSkipsAnEmptyWindow) {
  ValidRequest valid;
  for (ImageDescription* image :
       {&valid.request.sourceFrom, &valid.request.sourceTo, &valid.request.output}) {
    image->clipDepth = nullptr;
    image->clipComponents = nullptr;
  }
  const ofx::ImageCall drawn = ofx::decodeImageCall(valid.request);
  EXPECT_EQ(drawn.refusal, Refusal::None);
  EXPECT_TRUE(drawn.call.has_value());

  for (const RectI window : {RectI{12, 21, 12, 23}, RectI{12, 22, 14, 22}, RectI{14, 22, 12, 23}}) {
    valid.request.renderWindow = window;
    const ofx::ImageCall empty = ofx::decodeImageCall(valid.request);
    EXPECT_EQ(empty.refusal, Refusal::None);
    EXPECT_FALSE(empty.call.has_value());
  }
}

TEST(OfxImageCall, ProgressIsClampedAndNanIsTheStart) {
  const struct {
    double value;
    float progress;
  } cases[] = {
      {std::nan(""), 0.0f},
      {-0.5, 0.0f},
      {-std::numeric_limits<double>::infinity(), 0.0f},
      {0.0, 0.0f},
      {0.3, 0.3f},
      {1.0, 1.0f},
      {1.5, 1.0f},
      {std::numeric_limits<double>::infinity(), 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ValidRequest valid;
    valid.request.progress = c.value;
    const ofx::ImageCall decoded = ofx::decodeImageCall(valid.request);
    ASSERT_TRUE(decoded.call.has_value());
    EXPECT_EQ(decoded.call->progress, c.progress);
  }
}

// ---- Geometry -----------------------------------------------------------------------------------

struct PixelFormat {
  const char* depth;
  const char* components;
  uint32_t bytesPerPixel;
};

constexpr PixelFormat PixelFormats[] = {
    {ofx::BitDepthByte, ofx::ImageComponentAlpha, 1},
    {ofx::BitDepthByte, ofx::ImageComponentRgb, 3},
    {ofx::BitDepthByte, ofx::ImageComponentRgba, 4},
    {ofx::BitDepthShort, ofx::ImageComponentAlpha, 2},
    {ofx::BitDepthShort, ofx::ImageComponentRgb, 6},
    {ofx::BitDepthShort, ofx::ImageComponentRgba, 8},
    {ofx::BitDepthHalf, ofx::ImageComponentAlpha, 2},
    {ofx::BitDepthHalf, ofx::ImageComponentRgb, 6},
    {ofx::BitDepthHalf, ofx::ImageComponentRgba, 8},
    {ofx::BitDepthFloat, ofx::ImageComponentAlpha, 4},
    {ofx::BitDepthFloat, ofx::ImageComponentRgb, 12},
    {ofx::BitDepthFloat, ofx::ImageComponentRgba, 16},
};

TEST(OfxImageCall, PixelSizesAreComponentsTimesDepth) {
  for (const PixelFormat& format : PixelFormats) {
    EXPECT_EQ(ofx::bytesPerPixel(format.depth, format.components), format.bytesPerPixel)
        << format.depth << " " << format.components;
  }
  EXPECT_EQ(ofx::bytesPerPixel("OfxBitDepthDouble", ofx::ImageComponentRgba), 0u);
  EXPECT_EQ(ofx::bytesPerPixel(ofx::BitDepthFloat, "OfxImageComponentYUVA"), 0u);
  EXPECT_EQ(ofx::bytesPerPixel(nullptr, ofx::ImageComponentRgba), 0u);
}

// The corners as seen on screen, in the choice's order, and the corner bit each is drawn with in
// frames whose row 0 is the bottom row (a corner bit counts rows in memory order).
constexpr uint32_t ScreenCornerBitsBottomUp[] = {CornerX0Y1, CornerX1Y1, CornerX0Y0, CornerX1Y0};

struct ImageLayout {
  int padding = 0;  // bytes past each row's pixels
  bool falling = false;
};

struct GeometryCase {
  const char* name;
  RectI frame;  // the sources' bounds
  ImageLayout from, to, output;
  RectI outputBounds;  // empty: the frame's
  RectI window;        // empty: the output's bounds
};

const GeometryCase GeometryCases[] = {
    {"whole frame at the origin", {0, 0, 13, 9}, {}, {}, {}, {}, {}},
    {"bounds away from the origin", {-7, 40, 6, 49}, {}, {}, {}, {}, {}},
    {"padded rows", {3, 5, 16, 14}, {5}, {5}, {5}, {}, {}},
    {"falling rows", {3, 5, 16, 14}, {0, true}, {0, true}, {0, true}, {}, {}},
    {"each image its own rows", {3, 5, 16, 14}, {7}, {0, true}, {32, true}, {}, {}},
    {"a window of the frame", {3, 5, 16, 14}, {}, {}, {}, {}, {5, 7, 12, 10}},
    {"a one-pixel window", {3, 5, 16, 14}, {}, {}, {}, {}, {15, 13, 16, 14}},
    {"an output tile", {3, 5, 16, 14}, {}, {}, {}, {6, 7, 12, 12}, {}},
    {"a falling padded tile with a window",
     {3, 5, 16, 14},
     {2},
     {},
     {9, true},
     {4, 6, 14, 13},
     {5, 8, 13, 12}},
    // Bounds larger than the frame: only the window inside both is drawn.
    {"an output larger than the frame",
     {3, 5, 16, 14},
     {},
     {},
     {3},
     {0, 0, 20, 20},
     {3, 5, 16, 14}},
};

bool isEmpty(const RectI& rect) { return rect.x2 <= rect.x1 || rect.y2 <= rect.y1; }

TEST(OfxImageCall, DrawsTheWindowOfTheWholeFrameInEveryLayoutAndFormat) {
  struct Drawing {
    const PixelFormat* format;
    const GeometryCase* geometry;
    size_t corner;
    bool reverse;
    double progress;
  };
  std::vector<Drawing> drawings;
  for (const PixelFormat& format : PixelFormats) {
    for (const GeometryCase& geometry : GeometryCases) {
      for (size_t corner = 0; corner < std::size(ScreenCornerBitsBottomUp); ++corner) {
        for (const bool reverse : {false, true}) {
          for (const double progress : {0.0, 0.37, 1.0}) {
            drawings.push_back({&format, &geometry, corner, reverse, progress});
          }
        }
      }
    }
  }
  // A round for each drawing, its images filled from the round's generator.
  runSeededRounds(static_cast<int64_t>(drawings.size()), [&](std::mt19937& random, int64_t round) {
    const Drawing& drawing = drawings.at(static_cast<size_t>(round));
    const PixelFormat& format = *drawing.format;
    const GeometryCase& c = *drawing.geometry;
    const size_t corner = drawing.corner;
    const bool reverse = drawing.reverse;
    const double progress = drawing.progress;
    SCOPED_TRACE(::testing::Message()
                 << c.name << ", " << format.depth << " " << format.components << ", corner "
                 << corner << (reverse ? " reversed" : "") << ", progress " << progress);
    const uint32_t n = format.bytesPerPixel;
    const RectI outputBounds = isEmpty(c.outputBounds) ? c.frame : c.outputBounds;
    const RectI window = isEmpty(c.window) ? outputBounds : c.window;
    HostImage from(c.frame, n, c.from.padding, c.from.falling);
    HostImage to(c.frame, n, c.to.padding, c.to.falling);
    HostImage output(outputBounds, n, c.output.padding, c.output.falling);
    from.fill(random);
    to.fill(random);
    output.fill(random);
    const std::vector<uint8_t> before = output.bytes();

    RenderRequest request;
    request.sourceFrom = from.description(format.depth, format.components);
    request.sourceTo = to.description(format.depth, format.components);
    request.output = output.description(format.depth, format.components);
    request.renderWindow = window;
    request.progress = progress;
    request.corner = static_cast<int>(corner);
    request.reverse = reverse;
    const ofx::ImageCall decoded = ofx::decodeImageCall(request);
    ASSERT_EQ(decoded.refusal, Refusal::None);
    ASSERT_TRUE(decoded.call.has_value());
    ASSERT_EQ(renderTransition(*decoded.call), 1);

    // The whole frame drawn from plain copies, bottom row first, as the corner's bit in
    // that order says.
    const int width = widthOf(c.frame);
    const int rows = heightOf(c.frame);
    const std::vector<uint8_t> packedFrom = from.packedRows();
    const std::vector<uint8_t> packedTo = to.packedRows();
    std::vector<uint8_t> scratch(packedFrom.size());
    const TransitionCall plain = makeTransitionCall(
        {scratch.data(), packedFrom.data(), packedTo.data(), width, int64_t{width} * n, n},
        wholeFrame(width, rows),
        {static_cast<float>(progress), ScreenCornerBitsBottomUp[corner],
         reverse ? OptReverse : 0u});
    const std::vector<uint8_t> frame = referenceRegionShown(plain);
    ASSERT_EQ(frame.size(), packedFrom.size());

    // Each pixel of the window is the frame's, every other byte of the output (padding
    // included) as it was.
    std::vector<uint8_t> expected = before;
    for (int y = window.y1; y < window.y2; ++y) {
      for (int x = window.x1; x < window.x2; ++x) {
        const size_t at =
            (static_cast<size_t>(y - c.frame.y1) * width + static_cast<size_t>(x - c.frame.x1)) * n;
        std::memcpy(&expected[output.offsetOf(x, y)], &frame[at], n);
      }
    }
    ASSERT_EQ(output.bytes(), expected);
  });
}

}  // namespace
}  // namespace ds::test
