// Every scaler kernel against the trivial reference, in guard-paged pictures: a kernel that
// reads a byte before or after the source rows, or writes one outside the destination
// rectangle, faults or leaves a changed byte behind.
#include "render/scale_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/support/guarded_buffer.h"
#include "tests/support/reference.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

using Placement = GuardedBuffer::Placement;

struct Geometry {
  uint32_t bytesPerPixel;
  uint32_t sourceWidth, sourceHeight;
  int32_t destinationWidth, destinationHeight;
  size_t sourcePitch, destinationPitch;  // bytes; at least one row of pixels
};

::testing::Message describe(ScaleKernel kernel, const Geometry& g, Placement placement) {
  ::testing::Message message;
  message << scaleKernelName(kernel) << " bpp " << g.bytesPerPixel << " " << g.sourceWidth << "x"
          << g.sourceHeight << " (pitch " << g.sourcePitch << ") -> " << g.destinationWidth << "x"
          << g.destinationHeight << " (pitch " << g.destinationPitch << ") "
          << (placement == Placement::FlushStart ? "flush start" : "flush end");
  return message;
}

// Bytes from the first pixel of row 0 to the last pixel of the last row, padding in between.
size_t pictureBytes(size_t pitch, uint64_t width, uint64_t height, uint32_t bytesPerPixel) {
  return height == 0 ? 0 : pitch * (height - 1) + width * bytesPerPixel;
}

// Both pictures touch a guard page: with FlushStart the byte before their first pixel is
// inaccessible, with FlushEnd the byte after their last pixel. The destination's padding and
// row tails are noise that must come out unchanged.
::testing::AssertionResult matchesReference(ScaleKernel kernel, const Geometry& g,
                                            Placement placement, uint32_t seed) {
  std::mt19937 random(seed);
  GuardedBuffer source(pictureBytes(g.sourcePitch, g.sourceWidth, g.sourceHeight, g.bytesPerPixel),
                       placement);
  for (size_t i = 0; i < source.size(); ++i) source.data()[i] = static_cast<uint8_t>(random());
  const std::vector<uint8_t> sourceBefore(source.data(), source.data() + source.size());

  GuardedBuffer actual(
      pictureBytes(g.destinationPitch, g.destinationWidth, g.destinationHeight, g.bytesPerPixel),
      placement);
  std::vector<uint8_t> expected(actual.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    actual.data()[i] = expected[i] = static_cast<uint8_t>(random());
  }
  scalePictureWith(kernel, g.bytesPerPixel, source.data(), g.sourcePitch, g.sourceWidth,
                   g.sourceHeight, actual.data(), g.destinationPitch, g.destinationWidth,
                   g.destinationHeight);
  referenceScale(g.bytesPerPixel, source.data(), g.sourcePitch, g.sourceWidth, g.sourceHeight,
                 expected.data(), g.destinationPitch, g.destinationWidth, g.destinationHeight);
  ::testing::AssertionResult same =
      sameBytes(actual.data(), expected.data(), expected.size(), "destination");
  if (!same) return same;
  return sameBytes(source.data(), sourceBefore.data(), sourceBefore.size(), "source");
}

// A width whose row is near a multiple of 16, 32 or 64 bytes, where word loops change gear.
uint32_t widthNearBoundary(std::mt19937& random, uint32_t bytesPerPixel) {
  static constexpr uint32_t boundaries[] = {16, 32, 64};
  const uint32_t boundary = boundaries[random() % 3] * (1 + random() % 3);
  const int64_t bytes = int64_t{boundary} + static_cast<int64_t>(random() % 13) - 6;
  return static_cast<uint32_t>(std::max<int64_t>(1, bytes / bytesPerPixel));
}

Geometry randomGeometry(std::mt19937& random) {
  Geometry g{};
  g.bytesPerPixel = 1 + random() % 5;
  g.sourceWidth = widthNearBoundary(random, g.bytesPerPixel);
  switch (random() % 4) {
    case 0:  // shrink
      g.destinationWidth = static_cast<int32_t>(1 + random() % g.sourceWidth);
      break;
    case 1:  // enlarge
      g.destinationWidth = static_cast<int32_t>(g.sourceWidth + random() % (3 * g.sourceWidth));
      break;
    case 2:  // a step of exactly 256 that still drops columns: sizes a little apart
      g.destinationWidth =
          static_cast<int32_t>(std::max<uint32_t>(1, g.sourceWidth - g.sourceWidth / 300));
      break;
    default:
      g.destinationWidth = static_cast<int32_t>(widthNearBoundary(random, g.bytesPerPixel));
      break;
  }
  g.sourceHeight = 1 + random() % 9;
  g.destinationHeight = static_cast<int32_t>(1 + random() % 14);  // shrinks and enlarges
  g.sourcePitch = g.sourceWidth * g.bytesPerPixel + random() % 9;
  g.destinationPitch = static_cast<size_t>(g.destinationWidth) * g.bytesPerPixel + random() % 9;
  return g;
}

TEST(ScaleKernels, MatchTheReferenceOnSeededGeometries) {
  std::mt19937 random(7071);
  for (int round = 0; round < 2500; ++round) {
    const Geometry g = randomGeometry(random);
    const uint32_t seed = static_cast<uint32_t>(random());
    for (ScaleKernel kernel : AllScaleKernels) {
      for (Placement placement : {Placement::FlushStart, Placement::FlushEnd}) {
        SCOPED_TRACE(describe(kernel, g, placement));
        ASSERT_TRUE(matchesReference(kernel, g, placement, seed));
      }
    }
  }
}

// Rows of hundreds to thousands of pixels, where the shuffle kernels repeat the windows of an
// earlier period of vectors and the row's end moves the last windows back.
TEST(ScaleKernels, MatchTheReferenceOnWideRows) {
  std::mt19937 random(1343);
  for (int round = 0; round < 300; ++round) {
    Geometry g{};
    g.bytesPerPixel = 1 + random() % 5;
    g.sourceWidth = 200 + random() % 2800;
    const uint32_t shrinkOrEnlarge = random() % 3;
    g.destinationWidth = static_cast<int32_t>(
        shrinkOrEnlarge == 0   ? g.sourceWidth / 2 + random() % (g.sourceWidth / 2)  // to 2 : 1
        : shrinkOrEnlarge == 1 ? 1 + random() % g.sourceWidth
                               : g.sourceWidth + random() % g.sourceWidth);
    g.sourceHeight = 1 + random() % 3;
    g.destinationHeight = static_cast<int32_t>(1 + random() % 3);
    g.sourcePitch = g.sourceWidth * g.bytesPerPixel + random() % 9;
    g.destinationPitch = static_cast<size_t>(g.destinationWidth) * g.bytesPerPixel + random() % 9;
    const uint32_t seed = static_cast<uint32_t>(random());
    for (ScaleKernel kernel : {ScaleKernel::Shuffle, ScaleKernel::WideShuffle}) {
      for (Placement placement : {Placement::FlushStart, Placement::FlushEnd}) {
        SCOPED_TRACE(describe(kernel, g, placement));
        ASSERT_TRUE(matchesReference(kernel, g, placement, seed));
      }
    }
  }
}

TEST(ScaleKernels, MatchTheReferenceOnEdgeShapes) {
  // One source pixel or row, one destination pixel, rows wider than the column table (4096),
  // and equal sizes, at the pixel sizes that have their own row routines and one that has not.
  const struct {
    uint32_t sourceWidth, sourceHeight;
    int32_t destinationWidth, destinationHeight;
  } shapes[] = {
      {1, 1, 1, 1},       {1, 1, 9, 3},        {2, 3, 1, 1},       {2, 1, 7, 2},
      {7, 5, 3, 2},       {5, 4, 5, 4},        {9000, 2, 4500, 2}, {4100, 2, 4097, 3},
      {5000, 3, 8193, 5}, {12000, 1, 4096, 1}, {300, 4, 299, 4},   {3, 2, 4099, 2},
      {4000, 2, 2049, 2}, {2049, 3, 2048, 3},
  };
  for (const auto& s : shapes) {
    for (uint32_t bytesPerPixel : {1u, 2u, 3u, 4u, 5u}) {
      const Geometry g{bytesPerPixel,
                       s.sourceWidth,
                       s.sourceHeight,
                       s.destinationWidth,
                       s.destinationHeight,
                       s.sourceWidth * bytesPerPixel + 1,
                       static_cast<size_t>(s.destinationWidth) * bytesPerPixel + 3};
      for (ScaleKernel kernel : AllScaleKernels) {
        for (Placement placement : {Placement::FlushStart, Placement::FlushEnd}) {
          SCOPED_TRACE(describe(kernel, g, placement));
          ASSERT_TRUE(matchesReference(kernel, g, placement, s.sourceWidth + bytesPerPixel));
        }
      }
    }
  }
}

TEST(ScaleKernels, TheShufflesRunWhereverTheProcessorHasThem) {
  // Otherwise the tests above would check the word gather twice and call it a shuffle.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  const bool ssse3 = __builtin_cpu_supports("ssse3");
  const bool avx2 = __builtin_cpu_supports("avx2");
  EXPECT_EQ(scaleKernelAvailable(ScaleKernel::Shuffle), ssse3);
  EXPECT_EQ(scaleKernelAvailable(ScaleKernel::WideShuffle), avx2);
  EXPECT_EQ(fastestScaleKernel(), avx2    ? ScaleKernel::WideShuffle
                                  : ssse3 ? ScaleKernel::Shuffle
                                          : ScaleKernel::Gather);
#else
  EXPECT_FALSE(scaleKernelAvailable(ScaleKernel::Shuffle));
  EXPECT_FALSE(scaleKernelAvailable(ScaleKernel::WideShuffle));
#endif
  EXPECT_TRUE(scaleKernelAvailable(ScaleKernel::Stepping));
  EXPECT_TRUE(scaleKernelAvailable(ScaleKernel::Gather));
}

TEST(ScaleKernels, EmptyDestinationsTouchNothing) {
  GuardedBuffer noSource(0);
  GuardedBuffer destination(0);
  for (ScaleKernel kernel : AllScaleKernels) {
    SCOPED_TRACE(scaleKernelName(kernel));
    for (const auto& [width, height] : {std::pair{0, 3}, {3, 0}, {-2, 3}, {3, -2}}) {
      scalePictureWith(kernel, 3, noSource.data(), 16, 5, 5, destination.data(), 16, width, height);
    }
    scalePictureWith(kernel, 0, noSource.data(), 16, 5, 5, destination.data(), 16, 4, 4);
  }
}

}  // namespace
}  // namespace ds::test
