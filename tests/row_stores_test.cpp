// Rows written around the caches: the same bytes as a plain copy, nothing written outside the
// row, nothing read outside the source, whatever the row's alignment and length; and frames large
// enough to be streamed render as the reference says.
#include "render/row_stores.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "interface/effect_bits.h"
#include "render/composition.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/seeded_rounds.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

using Placement = GuardedBuffer::Placement;

// One row of `bytes` bytes starting `startOffset` bytes into a guarded destination, with
// `Slack` noise bytes on either side that must survive; the source sits flush against a guard
// page, at the start or at the end.
::testing::AssertionResult rowCopies(RowStores stores, size_t bytes, size_t startOffset,
                                     Placement placement, std::mt19937& random) {
  constexpr size_t Slack = 20;
  GuardedBuffer source(bytes, placement);
  for (size_t i = 0; i < bytes; ++i) source.data()[i] = static_cast<uint8_t>(random());
  GuardedBuffer destination(startOffset + bytes + Slack, placement);
  std::vector<uint8_t> expected(destination.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    destination.data()[i] = expected[i] = static_cast<uint8_t>(random());
  }
  std::copy(source.data(), source.data() + bytes, expected.begin() + startOffset);

  writeRow(stores, destination.data() + startOffset, source.data(), bytes);
  finishRowStores(stores);
  return sameBytes(destination.data(), expected.data(), expected.size(), "destination");
}

TEST(RowStores, StreamedAndCachedRowsCopyExactlyTheirBytes) {
  std::vector<RowStores> kinds{RowStores::Cached};
  if (streamingStoresAvailable()) kinds.push_back(RowStores::Streaming);
  // Shorter than one aligned block, just around one, two and four blocks, and long rows; every
  // start within a block so that head and tail take every length from 0 to 15.
  const size_t lengths[] = {0, 1, 3, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 79, 100, 1000, 5761};
  struct Copy {
    RowStores stores;
    size_t bytes;
    size_t startOffset;
    Placement placement;
  };
  std::vector<Copy> copies;
  for (RowStores stores : kinds) {
    for (size_t bytes : lengths) {
      for (size_t startOffset = 0; startOffset < 16; ++startOffset) {
        for (Placement placement : {Placement::FlushStart, Placement::FlushEnd}) {
          copies.push_back({stores, bytes, startOffset, placement});
        }
      }
    }
  }
  // A round for each copy, its bytes drawn from the round's generator.
  runSeededRounds(static_cast<int64_t>(copies.size()), [&](std::mt19937& random, int64_t round) {
    const Copy& copy = copies.at(static_cast<size_t>(round));
    SCOPED_TRACE(::testing::Message()
                 << (copy.stores == RowStores::Streaming ? "streaming" : "cached") << ", "
                 << copy.bytes << " bytes at offset " << copy.startOffset);
    ASSERT_TRUE(rowCopies(copy.stores, copy.bytes, copy.startOffset, copy.placement, random));
  });
}

TEST(RowStores, OnlyOutputsAboveTheThresholdStream) {
  EXPECT_EQ(rowStoresFor(StreamingThresholdBytes), RowStores::Cached);
  EXPECT_EQ(rowStoresFor(0), RowStores::Cached);
  EXPECT_EQ(rowStoresFor(StreamingThresholdBytes + 1),
            streamingStoresAvailable() ? RowStores::Streaming : RowStores::Cached);
}

// A region just above the threshold, in a frame whose rows are not a multiple of 16 bytes long
// (so row starts take several alignments), at a column that leaves its rows unaligned too.
TEST(RowStores, FramesAboveTheThresholdRenderAsTheReferenceSays) {
  const int32_t frameWidth = 2403;  // pitch 7212 bytes
  const RegionSpec region{5, 3, 2397, 2340};
  ASSERT_GT(uint64_t{2397} * 2340 * 3, StreamingThresholdBytes);
  ASSERT_EQ(rowStoresForRegion(region.width, region.height, PackedBgrBytesPerPixel),
            streamingStoresAvailable() ? RowStores::Streaming : RowStores::Cached);
  TestFrames frames(frameWidth, region.y + region.height + 2, 77);
  const struct {
    float progress;
    uint32_t direction, options;
  } cases[] = {
      {0.0f, CornerX0Y0, 0},   // end-point copy
      {0.37f, CornerX0Y0, 0},  // background runs and the scaler
      {0.81f, CornerX1Y1, OptReverse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "progress " << c.progress);
    frames.resetOutput();
    const TransitionCall call = frames.call(region, c.progress, c.direction, c.options);
    ASSERT_EQ(renderTransition(call), 1);
    EXPECT_TRUE(frames.matchesReference(call));
  }
}

}  // namespace
}  // namespace ds::test
