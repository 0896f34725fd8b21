#include "render/scale_rect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "tests/support/guarded_buffer.h"
#include "tests/support/reference.h"
#include "tests/support/seeded_rounds.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

struct AxisCase {
  uint32_t sourceSize;
  int32_t destinationSize;
  std::vector<uint32_t> sampled;  // empty: check against the exact-step formula only
};

// Sizes along one axis and the source index each destination index samples. The truncated
// step makes some indices fall one below the exact proportion (6 -> 9, 576 -> 100).
const AxisCase AxisCases[] = {
    {7, 3, {0, 2, 4}},       {5, 2, {0, 2}},
    {10, 4, {0, 2, 5, 7}},   {720, 1, {0}},
    {4, 4, {0, 1, 2, 3}},    {3, 7, {0, 0, 0, 1, 1, 2, 2}},
    {1, 5, {0, 0, 0, 0, 0}}, {6, 9, {0, 0, 1, 1, 2, 3, 3, 4, 5}},
    {65536, 2, {0, 32768}},
};

// A one-row (or one-column) picture of 32-bit pixels that hold their own index, so the output
// reads back as the sampled indices.
std::vector<uint32_t> sampleAlongColumns(uint32_t sourceSize, int32_t destinationSize) {
  std::vector<uint32_t> source(sourceSize);
  std::iota(source.begin(), source.end(), 0u);
  std::vector<uint32_t> destination(destinationSize, 0xFFFFFFFFu);
  ScaleRect(4, reinterpret_cast<const uint8_t*>(source.data()), sourceSize, 1,
            reinterpret_cast<uint8_t*>(destination.data()), destinationSize, 1, sourceSize * 4);
  return destination;
}

std::vector<uint32_t> sampleAlongRows(uint32_t sourceSize, int32_t destinationSize) {
  std::vector<uint32_t> source(sourceSize);
  std::iota(source.begin(), source.end(), 0u);
  std::vector<uint32_t> destination(destinationSize, 0xFFFFFFFFu);
  // One 4-byte pixel per row, rows 4 bytes apart.
  ScaleRect(4, reinterpret_cast<const uint8_t*>(source.data()), 1, sourceSize,
            reinterpret_cast<uint8_t*>(destination.data()), 1, destinationSize, 4);
  return destination;
}

TEST(ScaleRectAxis, SamplesTheTruncatedStepOnBothAxes) {
  for (const AxisCase& c : AxisCases) {
    SCOPED_TRACE(::testing::Message() << c.sourceSize << " -> " << c.destinationSize);
    EXPECT_EQ(sampleAlongColumns(c.sourceSize, c.destinationSize), c.sampled);
    EXPECT_EQ(sampleAlongRows(c.sourceSize, c.destinationSize), c.sampled);
  }
}

TEST(ScaleRectAxis, TruncatedStepFallsBelowTheExactProportion) {
  // 576 -> 100: step 1474; index 25 samples 143, not 144, and 12 indices fall one short.
  const std::vector<uint32_t> sampled = sampleAlongColumns(576, 100);
  EXPECT_EQ(sampled[25], 143u);
  int fallingShort = 0;
  for (uint32_t j = 0; j < 100; ++j) {
    const uint32_t exact = j * 576 / 100;
    ASSERT_TRUE(sampled[j] == exact || sampled[j] + 1 == exact) << j;
    fallingShort += sampled[j] != exact;
  }
  EXPECT_EQ(fallingShort, 12);
}

TEST(ScaleRect, ShrinksAWholePictureIntoARectangleOfAFrame) {
  // 7 x 5 -> 3 x 2 at 3 bytes per pixel: rows 0 and 2, columns 0, 2 and 4.
  constexpr size_t Pitch = 28;
  std::vector<uint8_t> source(Pitch * 5);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> destination(Pitch * 3, 0xEE);
  const std::vector<uint8_t> before = destination;
  EXPECT_EQ(ScaleRect(3, source.data(), 7, 5, destination.data(), 3, 2, Pitch), 1);
  for (size_t row = 0; row < 2; ++row) {
    for (size_t column = 0; column < 3; ++column) {
      for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(destination[row * Pitch + column * 3 + k],
                  source[row * 2 * Pitch + column * 2 * 3 + k])
            << row << "," << column;
      }
    }
    // Bytes after each destination row stay as they were.
    EXPECT_TRUE(
        sameBytes(&destination[row * Pitch + 9], &before[row * Pitch + 9], Pitch - 9, "row tail"));
  }
  EXPECT_TRUE(sameBytes(&destination[2 * Pitch], &before[2 * Pitch], Pitch, "rows below"));
}

TEST(ScaleRect, CopiesRunsOfAnyPixelSize) {
  for (uint32_t bytesPerPixel : {0u, 1u, 2u, 3u, 4u, 5u, 7u}) {
    SCOPED_TRACE(bytesPerPixel);
    constexpr uint32_t SourceWidth = 11, SourceHeight = 6;
    constexpr int32_t DestinationWidth = 4, DestinationHeight = 5;
    const size_t pitch = SourceWidth * bytesPerPixel + 3;
    std::vector<uint8_t> source(pitch * SourceHeight);
    std::mt19937 random(bytesPerPixel);
    for (auto& byte : source) byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> actual(pitch * DestinationHeight, 0x5A);
    std::vector<uint8_t> expected = actual;
    EXPECT_EQ(ScaleRect(bytesPerPixel, source.data(), SourceWidth, SourceHeight, actual.data(),
                        DestinationWidth, DestinationHeight, pitch),
              1);
    referenceScale(bytesPerPixel, source.data(), pitch, SourceWidth, SourceHeight, expected.data(),
                   pitch, DestinationWidth, DestinationHeight);
    EXPECT_TRUE(sameBytes(actual.data(), expected.data(), actual.size(), "destination"));
  }
}

TEST(ScaleRect, EmptyOrNegativeDestinationReadsAndWritesNothing) {
  // The source sits wholly in an inaccessible page's shadow: a zero-byte guarded buffer.
  GuardedBuffer noSource(0);
  GuardedBuffer destination(64);
  std::memset(destination.data(), 0x33, destination.size());
  const struct {
    int32_t width, height;
  } Cases[] = {{0, 4}, {4, 0}, {0, 0}, {-1, 4}, {4, -1}, {-5, -5}, {INT32_MIN, 3}};
  for (const auto& c : Cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    EXPECT_EQ(ScaleRect(3, noSource.data(), 5, 5, destination.data(), c.width, c.height, 16), 1);
    for (size_t i = 0; i < destination.size(); ++i) ASSERT_EQ(destination.data()[i], 0x33);
  }
}

TEST(ScaleRect, AddressesRowsWithTheWholePitch) {
  // 65,532 is the widest pitch of 16 bits; 65,536 and up address correctly too, where a 16-bit
  // pitch would fold every row onto row 0.
  for (size_t pitch : {size_t{65532}, size_t{65536}, size_t{70000}}) {
    SCOPED_TRACE(pitch);
    constexpr uint32_t SourceRows = 4;
    std::vector<uint8_t> source(pitch * SourceRows);
    for (uint32_t row = 0; row < SourceRows; ++row) {
      source[row * pitch] = static_cast<uint8_t>(10 + row);
      source[row * pitch + pitch - 1] = static_cast<uint8_t>(20 + row);
    }
    std::vector<uint8_t> destination(pitch * SourceRows, 0);
    const auto width = static_cast<uint32_t>(pitch / 3);
    ScaleRect(3, source.data(), width, SourceRows, destination.data(), 1, SourceRows, pitch);
    for (uint32_t row = 0; row < SourceRows; ++row) {
      EXPECT_EQ(destination[row * pitch], 10 + row);
    }
  }
}

TEST(ScaleRect, WideSourcesSampleTheWholeIndex) {
  // 70,000 -> 3 samples 0, 23,333 and 46,666: beyond 16 bits of index, nothing folds.
  const std::vector<uint32_t> sampled = sampleAlongColumns(70000, 3);
  EXPECT_EQ(sampled, (std::vector<uint32_t>{0, 23333, 46666}));
}

// Both pictures share one pitch. The destination is fenced as a whole or row by row (then its
// pitch is a whole number of pages, and the source's too), at the start or the end; the source
// ends, or starts, on a guard page and is read-only.
TEST(ScaleRect, MatchesTheReferenceOnRandomGeometries) {
  runSeededRounds(1500, [](std::mt19937& random, int64_t) {
    const uint32_t bytesPerPixel = 1 + random() % 5;
    const auto sourceWidth = static_cast<uint32_t>(1 + random() % 70);
    const auto sourceHeight = static_cast<uint32_t>(1 + random() % 20);
    const auto destinationWidth = static_cast<int32_t>(random() % 90);
    const auto destinationHeight = static_cast<int32_t>(random() % 25);
    const size_t widest = std::max<size_t>(sourceWidth, static_cast<size_t>(destinationWidth));
    const auto placement = random() % 2 == 0 ? GuardedBuffer::Placement::FlushEnd
                                             : GuardedBuffer::Placement::FlushStart;
    const bool eachRow = random() % 2 == 0;
    const GuardedBuffer actual({static_cast<size_t>(destinationHeight),
                                static_cast<size_t>(destinationWidth) * bytesPerPixel,
                                widest * bytesPerPixel + random() % 8, eachRow},
                               placement);
    const size_t pitch = actual.pitch();
    SCOPED_TRACE(::testing::Message()
                 << "bpp " << bytesPerPixel << " " << sourceWidth << "x" << sourceHeight << " -> "
                 << destinationWidth << "x" << destinationHeight << " pitch " << pitch
                 << (eachRow ? ", each destination row" : ", both pictures") << " flush "
                 << (placement == GuardedBuffer::Placement::FlushEnd ? "at its end"
                                                                     : "at its start")
                 << " with a guard page");
    GuardedBuffer source(pitch * (sourceHeight - 1) + sourceWidth * bytesPerPixel, placement);
    for (size_t i = 0; i < source.size(); ++i) source.data()[i] = static_cast<uint8_t>(random());
    source.makeReadOnly();
    std::vector<uint8_t> expected(actual.size());
    const std::vector<GuardedBuffer::Span> spans = actual.spans();
    for (const GuardedBuffer::Span& span : spans) {
      for (size_t i = span.offset; i < span.offset + span.bytes; ++i) {
        actual.data()[i] = expected[i] = static_cast<uint8_t>(random());
      }
    }
    ScaleRect(bytesPerPixel, source.data(), sourceWidth, sourceHeight, actual.data(),
              destinationWidth, destinationHeight, pitch);
    referenceScale(bytesPerPixel, source.data(), pitch, sourceWidth, sourceHeight, expected.data(),
                   pitch, destinationWidth, destinationHeight);
    for (const GuardedBuffer::Span& span : spans) {
      ASSERT_TRUE(sameBytes(actual.data() + span.offset, expected.data() + span.offset, span.bytes,
                            "destination"))
          << "(counted from the destination's byte " << span.offset << ")";
    }
  });
}

}  // namespace
}  // namespace ds::test
