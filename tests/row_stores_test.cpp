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
::testing::AssertionResult rowCopies(RowWriter writeRow, RowStores stores, size_t bytes,
                                     size_t startOffset, Placement placement,
                                     std::mt19937& random) {
  constexpr size_t Slack = 20;
  GuardedBuffer source(bytes, placement);
  for (size_t i = 0; i < bytes; ++i) source.data()[i] = static_cast<uint8_t>(random());
  GuardedBuffer destination(startOffset + bytes + Slack, placement);
  std::vector<uint8_t> expected(destination.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    destination.data()[i] = expected[i] = static_cast<uint8_t>(random());
  }
  std::copy(source.data(), source.data() + bytes, expected.begin() + startOffset);

  writeRow(destination.data() + startOffset, source.data(), bytes);
  finishRowStores(stores);
  return sameBytes(destination.data(), expected.data(), expected.size(), "destination");
}

TEST(RowStores, StreamedAndCachedRowsCopyExactlyTheirBytes) {
  struct Writer {
    const char* name;
    RowWriter write;
    RowStores stores;
  };
  std::vector<Writer> writers{{"cached", rowWriterFor(RowStores::Cached), RowStores::Cached}};
  for (StreamingRowKernel kernel : AllStreamingRowKernels) {
    if (!streamingRowKernelAvailable(kernel)) continue;
    writers.push_back(
        {streamingRowKernelName(kernel), streamingRowWriter(kernel), RowStores::Streaming});
  }
  // Shorter than one aligned block, just around one, two, four and eight 16-byte blocks, and long
  // rows; every start within 32 bytes so that head and tail take every length from 0 to 31.
  const size_t lengths[] = {0,  1,  3,  15, 16,  17,  31,  32,  33,   47,
                            63, 64, 65, 79, 100, 127, 128, 129, 1000, 5761};
  struct Copy {
    const Writer* writer;
    size_t bytes;
    size_t startOffset;
    Placement placement;
  };
  std::vector<Copy> copies;
  for (const Writer& writer : writers) {
    for (size_t bytes : lengths) {
      for (size_t startOffset = 0; startOffset < 32; ++startOffset) {
        for (Placement placement : {Placement::FlushStart, Placement::FlushEnd}) {
          copies.push_back({&writer, bytes, startOffset, placement});
        }
      }
    }
  }
  // A round for each copy, its bytes drawn from the round's generator.
  runSeededRounds(static_cast<int64_t>(copies.size()), [&](std::mt19937& random, int64_t round) {
    const Copy& copy = copies.at(static_cast<size_t>(round));
    SCOPED_TRACE(::testing::Message() << copy.writer->name << ", " << copy.bytes
                                      << " bytes at offset " << copy.startOffset);
    ASSERT_TRUE(rowCopies(copy.writer->write, copy.writer->stores, copy.bytes, copy.startOffset,
                          copy.placement, random));
  });
}

TEST(RowStores, TheStreamingKernelsRunWhereverTheProcessorHasThem) {
  // Otherwise the test above would check the SSE2 rows twice and call one of them AVX2's.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  EXPECT_EQ(streamingRowKernelAvailable(StreamingRowKernel::Sse2),
            __builtin_cpu_supports("sse2") != 0);
  EXPECT_EQ(streamingRowKernelAvailable(StreamingRowKernel::Avx2),
            __builtin_cpu_supports("avx2") != 0);
#else
  for (StreamingRowKernel kernel : AllStreamingRowKernels) {
    EXPECT_FALSE(streamingRowKernelAvailable(kernel));
  }
#endif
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
