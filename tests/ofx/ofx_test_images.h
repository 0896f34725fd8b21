// Images as OpenFX hosts lay them out (addressed from the bottom-left pixel, rows padded, falling
// or fenced by inaccessible pages), filled with seeded noise, and what the trivial reference says
// a render of them must write. Free of GoogleTest, so the concurrency tests and the benchmarks
// share them with the host tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ofx/ofx_api.h"
#include "tests/ofx/ofx_test_host.h"
#include "tests/support/guarded_buffer.h"

namespace ds::test {

struct OfxPixelFormat {
  const char* depth;       // BitDepthByte, ...
  const char* components;  // ImageComponentRgba, ...
  uint32_t bytesPerPixel() const { return ofxDepthBytes(depth) * ofxComponentCount(components); }
};

// Every depth with every component layout the door takes.
inline constexpr OfxPixelFormat OfxPixelFormats[] = {
    {ofx::BitDepthByte, ofx::ImageComponentRgba},  {ofx::BitDepthShort, ofx::ImageComponentRgba},
    {ofx::BitDepthHalf, ofx::ImageComponentRgba},  {ofx::BitDepthFloat, ofx::ImageComponentRgba},
    {ofx::BitDepthByte, ofx::ImageComponentRgb},   {ofx::BitDepthShort, ofx::ImageComponentRgb},
    {ofx::BitDepthHalf, ofx::ImageComponentRgb},   {ofx::BitDepthFloat, ofx::ImageComponentRgb},
    {ofx::BitDepthByte, ofx::ImageComponentAlpha}, {ofx::BitDepthShort, ofx::ImageComponentAlpha},
    {ofx::BitDepthHalf, ofx::ImageComponentAlpha}, {ofx::BitDepthFloat, ofx::ImageComponentAlpha},
};

enum class OfxRowLayout {
  Packed,       // rows rising, touching each other
  Padded,       // rows rising, with bytes between them
  Falling,      // negative row bytes: the bottom row last in memory, padded
  FencedEnd,    // rows rising, each row's last byte against an inaccessible page
  FencedStart,  // negative row bytes, each row's first byte against an inaccessible page
};
inline constexpr OfxRowLayout OfxRowLayouts[] = {OfxRowLayout::Packed, OfxRowLayout::Padded,
                                                 OfxRowLayout::Falling, OfxRowLayout::FencedEnd,
                                                 OfxRowLayout::FencedStart};
const char* nameOf(OfxRowLayout layout);

class OfxTestImage {
 public:
  // An image of `bounds` (pixels), its bytes (padding too) seeded noise.
  OfxTestImage(const ofx::RectI& bounds, OfxPixelFormat format, OfxRowLayout layout, uint32_t seed);
  OfxTestImage(const OfxTestImage&) = delete;
  OfxTestImage& operator=(const OfxTestImage&) = delete;

  const ofx::RectI& bounds() const { return bounds_; }
  int32_t width() const { return bounds_.x2 - bounds_.x1; }
  int32_t height() const { return bounds_.y2 - bounds_.y1; }
  OfxPixelFormat format() const { return format_; }
  uint32_t bytesPerPixel() const { return format_.bytesPerPixel(); }
  int rowBytes() const { return rowBytes_; }
  uint8_t* data() const { return data_; }
  // The pixel at (x, y) of the bounds' coordinates.
  uint8_t* pixel(int32_t x, int32_t y) const;
  // What a clip hands over for this image.
  OfxHandedImage handed() const;

  // Every accessible byte of the buffer, padding included, in address order.
  std::vector<uint8_t> bytes() const;
  // The index in bytes() of the byte at `address`.
  size_t indexOf(const uint8_t* address) const;
  // The pixels alone, rows from the bottom, packed.
  std::vector<uint8_t> packedPixels() const;
  // From now on a write to the image faults.
  void makeReadOnly() { buffer_.makeReadOnly(); }

 private:
  ofx::RectI bounds_;
  OfxPixelFormat format_;
  GuardedBuffer buffer_;
  int rowBytes_ = 0;
  uint8_t* data_ = nullptr;
};

// What the effect is asked for, as the parameters hold it.
struct OfxSettings {
  double progress = 0.5;
  int corner = 0;  // an index of ScreenCorners
  bool reverse = false;
};

// The progress as the core draws it: clamped to 0..1, NaN as 0, in single precision.
float ofxCoreProgress(double progress);

// The whole frame the sources show with these settings, as the reference draws it: rows from the
// frame's bottom, packed, each pixel bytesPerPixel bytes.
std::vector<uint8_t> referenceOfxFrame(const OfxTestImage& from, const OfxTestImage& to,
                                       const OfxSettings& settings);

// The output's bytes() as they must be after a render of `window`: `before` with each pixel of
// the window (clipped to the output's bounds) taken from `frame` (referenceOfxFrame of sources
// whose bounds are `frameBounds`).
std::vector<uint8_t> expectedOfxOutput(const OfxTestImage& output, std::vector<uint8_t> before,
                                       const std::vector<uint8_t>& frame,
                                       const ofx::RectI& frameBounds, const ofx::RectI& window);

// Empty when `actual` equals `expected` (bytes() of `output`); else where they first differ,
// by pixel and window.
std::string firstOfxDifference(const OfxTestImage& output, const std::vector<uint8_t>& actual,
                               const std::vector<uint8_t>& expected, const ofx::RectI& window);

}  // namespace ds::test
