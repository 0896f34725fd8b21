// The masked path against recording services: what it asks of global memory and hands to the
// host library, in which order, and what it releases on every way out. That the end points and
// empty regions ask for nothing, and what the real host library draws, the shared cases check
// for every entry (support/call_cases).
#include "render/masked_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "interface/effect_bits.h"
#include "render/frame_view.h"
#include "render/transition.h"
#include "tests/support/recording_services.h"
#include "tests/support/reference.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

using Events = std::vector<std::string>;

bool allZero(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Blocks are numbered in the order they are handed out.
constexpr int CoverageBlock = 1;
constexpr int PreparedBlock = 2;
constexpr int WorkFrameBlock = 3;

// Each block is locked before the next is requested, so a later failure finds the earlier blocks
// both allocated and locked.
const Events ObtainAll = {"alloc 1", "lock 1", "alloc 2", "lock 2", "alloc 3", "lock 3"};
const Events ReleaseAll = {"unlock 3", "free 3", "unlock 2", "free 2", "unlock 1", "free 1"};

Events joined(std::initializer_list<Events> parts) {
  Events all;
  for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A frame 20 pixels wide (pitch 60, so 24 bytes end every work frame row of the 12-pixel region)
// and a 12 x 10 region at column 3 of row 1.
class MaskedPathTest : public ::testing::Test {
 protected:
  // The two fixed values are distinctive, so an argument handed over in the wrong place shows.
  // With maskValue 0 the options alone decide whether the masked path is taken.
  TransitionCall masked(float progress, uint32_t direction, uint32_t options,
                        uint32_t maskValue) const {
    TransitionCall call = frames.call(region, progress, direction, options);
    call.maskValue = maskValue;
    call.compositeValue = 0xA5123456;
    call.hostContext = 0xC0FFEE01;
    return call;
  }
  int32_t render(const TransitionCall& call) { return renderTransition(call, &services); }
  uint8_t* outputRegion() const { return frames.output() + 1 * 60 + 3 * 3; }

  TestFrames frames{20, 12, 7};
  // Columns 3 to 14 and rows 1 to 10 of the 20 x 12 frame, which leaves pixels outside the region
  // on all four sides.
  RegionSpec region{3, 1, 12, 10};
  RecordingMemory memory;
  // The host is built on memory and its calls appear in the same event list, which lets a test
  // check host calls and releases in one order. memory must therefore stay declared before host.
  RecordingHost host{memory};
  MaskedServices services{&memory, &host};
};

TEST_F(MaskedPathTest, ObtainsThreeZeroFilledBlocksHandsThemOverAndReleasesThemInReverse) {
  ASSERT_EQ(render(masked(0.25f, CornerX0Y0, 0x20, 0)), 1);
  // Both masks take a byte per pixel, 12 * 10 = 120. The work frame keeps the output's pitch, 60 *
  // 10 = 600, instead of packed rows of 36, because HostComposite gets a single pitch for both
  // buffers.
  const std::vector<RecordingMemory::Request> expected = {{0x42, 120}, {0x42, 120}, {0x42, 600}};
  EXPECT_EQ(memory.requests(), expected);
  EXPECT_EQ(memory.events(), joined({ObtainAll, {"HostPrepareMask", "HostComposite"}, ReleaseAll}));
  EXPECT_TRUE(memory.everythingReleased());
  // The recording host writes nothing, and on this path nothing else may write the output.
  EXPECT_TRUE(frames.untouched());
}

TEST_F(MaskedPathTest, HandsOverEveryArgumentInItsPlace) {
  const struct {
    // hostMaskSet follows options & 0x70 and maskValueSet follows maskValue != 0, each reduced to
    // 0 or 1: 0x71 & 0x70 is 0x70, so 1, while 0x102 & 0x70 is 0. Either one is enough for the
    // masked path.
    uint32_t maskValue, options;
    int32_t hostMaskSet, maskValueSet;
  } cases[] = {
      {5, 0, 0, 1},
      {5, 0x20, 1, 1},
      {0, 0x20, 1, 0},
      {0, 0x10, 1, 0},
      {0, 0x40, 1, 0},
      {0xFFFFFFFF, 0x71, 1, 1},
      // Bits the plug-in never tests reach the host unchanged.
      {3, 0x102, 0, 1},
      {0, 0x8000008E | 0x10, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mask value " << c.maskValue << " options 0x" << std::hex << c.options);
    // Fresh recorders for each case restart the block numbers at 1 and leave one call of each kind
    // to look at.
    RecordingMemory caseMemory;
    RecordingHost caseHost{caseMemory};
    const MaskedServices caseServices{&caseMemory, &caseHost};
    ASSERT_EQ(renderTransition(masked(0.5f, CornerX1Y0, c.options, c.maskValue), &caseServices), 1);
    ASSERT_EQ(caseHost.prepareCalls.size(), 1u);
    ASSERT_EQ(caseHost.compositeCalls.size(), 1u);

    const auto& prepare = caseHost.prepareCalls[0];
    EXPECT_EQ(prepare.coverageBlock, CoverageBlock);
    EXPECT_EQ(prepare.preparedBlock, PreparedBlock);
    EXPECT_EQ(prepare.regionWidth, 12);
    EXPECT_EQ(prepare.regionHeight, 10);
    EXPECT_EQ(prepare.maskValue, c.maskValue);
    EXPECT_EQ(prepare.options, c.options);
    EXPECT_EQ(prepare.hostContext, 0xC0FFEE01u);

    const auto& composite = caseHost.compositeCalls[0];
    EXPECT_EQ(composite.outputRegion, outputRegion());
    EXPECT_EQ(composite.workBlock, WorkFrameBlock);
    EXPECT_EQ(composite.preparedBlock, PreparedBlock);
    EXPECT_EQ(composite.compositeValue, 0xA5123456u);
    EXPECT_EQ(composite.regionWidth, 12);
    EXPECT_EQ(composite.regionHeight, 10);
    EXPECT_EQ(composite.rowPitch, 60u);
    EXPECT_EQ(composite.hostMaskSet, c.hostMaskSet);
    EXPECT_EQ(composite.maskValueSet, c.maskValueSet);
  }
}

TEST_F(MaskedPathTest, WithoutMaskValueOrHostMaskBitsTheDirectPathObtainsNothing) {
  // None of these has a bit of 0x70 set: 0x8F is 1000 1111 in binary, and 0xFFFFFF8F is every bit
  // but those three.
  for (uint32_t options : {0u, 0x01u, 0x02u, 0x8Fu, 0x101u, 0xFFFFFF8Fu}) {
    // The direct path draws into the output, so without a reset the picture of the previous round
    // could pass for this one.
    frames.resetOutput();
    const TransitionCall call = masked(0.5f, CornerX0Y1, options, 0);
    ASSERT_EQ(render(call), 1);
    EXPECT_TRUE(frames.matchesReference(call)) << options;
  }
  EXPECT_TRUE(memory.events().empty());
}

TEST_F(MaskedPathTest, HandsOverTheCoverageMaskAndTheCompositionOfEveryCorner) {
  // The last two are the smallest float above 0 and the largest below 1, as near as a call can
  // come to the end points and still be composed.
  const float progresses[] = {0.25f, 0.5f, 0.7f, floatFromBits(1), floatFromBits(0x3F7FFFFFu)};
  // Besides four single direction bits, 0xF0 sets all four at once and 0x2F adds low bits to one,
  // so combined values must settle on the same corner as the reference.
  for (uint32_t direction : {0x40u, 0x80u, 0x10u, 0x20u, 0xF0u, 0x2Fu}) {
    for (uint32_t options : {0x10u, 0x11u}) {
      for (float progress : progresses) {
        SCOPED_TRACE(::testing::Message()
                     << "direction 0x" << std::hex << direction << " options 0x" << options
                     << std::dec << " progress " << progress);
        RecordingMemory caseMemory;
        RecordingHost caseHost{caseMemory};
        const MaskedServices caseServices{&caseMemory, &caseHost};
        const TransitionCall call = masked(progress, direction, options, 4);
        ASSERT_EQ(renderTransition(call, &caseServices), 1);
        const ReferenceFrame expected = referenceFrame(call);
        ASSERT_EQ(caseHost.prepareCalls.size(), 1u);
        ASSERT_EQ(caseHost.compositeCalls.size(), 1u);

        const auto& prepare = caseHost.prepareCalls[0];
        EXPECT_EQ(prepare.coverage, expected.coverage);
        EXPECT_TRUE(allZero(prepare.prepared)) << "preparedMask written before the host";

        const auto& composite = caseHost.compositeCalls[0];
        ASSERT_EQ(composite.workFrame.size(), 600u);
        for (int32_t y = 0; y < 10; ++y) {
          // Work frame rows lie 60 bytes apart, those of the reference are packed at 36, hence the
          // two strides.
          const uint8_t* row = &composite.workFrame[static_cast<size_t>(y) * 60];
          EXPECT_TRUE(sameBytes(row, &expected.regionPixels[static_cast<size_t>(y) * 36], 36,
                                "work frame row"))
              << "row " << y;
          // The braces build a vector from the two pointers: the 24 bytes after the pixels. They
          // keep the zeros the block came with, because the renderer must not write past the
          // region's width.
          EXPECT_TRUE(allZero({row + 36, row + 60})) << "row end " << y;
        }
        EXPECT_TRUE(frames.untouched());
      }
    }
  }
}

TEST_F(MaskedPathTest, CoverageMaskExamples) {
  // Zeros mark the stretched picture: {first row, rows, first column, columns}.
  const struct {
    // At 0.25 the picture takes 12 * 0.25 = 3 columns and, from 2.5, 2 rows. Option bit 0 gives
    // the rest of each side, 12 - 3 = 9 and 10 - 2 = 8, at the same corner. CornerX1Y1 puts the 3
    // x 2 picture at column 9, row 8. The smallest progress yields no picture, or with bit 0 the
    // full region.
    float progress;
    uint32_t direction, options;
    int32_t y, height, x, width;
  } cases[] = {
      {0.25f, CornerX0Y0, 0x20, 0, 2, 0, 3},
      {0.25f, CornerX0Y0, 0x21, 0, 8, 0, 9},
      {0.25f, CornerX1Y1, 0x20, 8, 2, 9, 3},
      {floatFromBits(1), CornerX1Y0, 0x20, 0, 0, 0, 0},
      {floatFromBits(1), CornerX1Y0, 0x21, 0, 10, 0, 12},
  };
  for (const auto& c : cases) {
    RecordingMemory caseMemory;
    RecordingHost caseHost{caseMemory};
    const MaskedServices caseServices{&caseMemory, &caseHost};
    ASSERT_EQ(renderTransition(masked(c.progress, c.direction, c.options, 0), &caseServices), 1);
    ASSERT_EQ(caseHost.prepareCalls.size(), 1u);
    const std::vector<uint8_t>& coverage = caseHost.prepareCalls[0].coverage;
    ASSERT_EQ(coverage.size(), 120u);
    for (int32_t y = 0; y < 10; ++y) {
      for (int32_t x = 0; x < 12; ++x) {
        const bool stretched = y >= c.y && y < c.y + c.height && x >= c.x && x < c.x + c.width;
        ASSERT_EQ(coverage[static_cast<size_t>(y) * 12 + x], stretched ? 0 : 255)
            << "pixel " << x << "," << y << " at progress " << c.progress;
      }
    }
  }
}

TEST_F(MaskedPathTest, EachAllocationAndLockFailureReleasesExactlyWhatWasObtained) {
  const struct {
    const char* name;
    // Both count from 1 in the order of the blocks, and 0 lets every request succeed. A block
    // whose lock failed is freed without an unlock; the earlier ones are then unlocked and freed,
    // newest first.
    int failAlloc, failLock;
    Events events;
  } cases[] = {
      {"alloc of coverageMask", 1, 0, {"alloc failed"}},
      {"lock of coverageMask", 0, 1, {"alloc 1", "lock 1 failed", "free 1"}},
      {"alloc of preparedMask", 2, 0, {"alloc 1", "lock 1", "alloc failed", "unlock 1", "free 1"}},
      {"lock of preparedMask",
       0,
       2,
       {"alloc 1", "lock 1", "alloc 2", "lock 2 failed", "free 2", "unlock 1", "free 1"}},
      {"alloc of workFrame",
       3,
       0,
       {"alloc 1", "lock 1", "alloc 2", "lock 2", "alloc failed", "unlock 2", "free 2", "unlock 1",
        "free 1"}},
      {"lock of workFrame", 0, 3,
       joined({{"alloc 1", "lock 1", "alloc 2", "lock 2", "alloc 3"},
               {"lock 3 failed", "free 3"},
               {"unlock 2", "free 2", "unlock 1", "free 1"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMemory caseMemory;
    caseMemory.failAlloc = c.failAlloc;
    caseMemory.failLock = c.failLock;
    RecordingHost caseHost{caseMemory};
    const MaskedServices caseServices{&caseMemory, &caseHost};
    EXPECT_EQ(renderTransition(masked(0.5f, CornerX1Y1, 0x40, 9), &caseServices), -1);
    EXPECT_EQ(caseMemory.events(), c.events);
    EXPECT_TRUE(caseMemory.everythingReleased());
    // Nothing was drawn or filled before the failure: every block goes back as it came.
    for (int number = 1; number <= caseMemory.blockCount(); ++number) {
      // The recorder keeps the bytes each block held when it was freed. Zeros here show that all
      // three blocks are obtained before the first one is written.
      EXPECT_TRUE(allZero(caseMemory.block(number).bytesWhenFreed)) << "block " << number;
    }
    EXPECT_TRUE(frames.untouched());
  }
}

TEST_F(MaskedPathTest, OnlyANegativeAnswerOfHostPrepareMaskFails) {
  const struct {
    // Only the sign counts: INT32_MIN gives status -1 and INT32_MAX gives 1, so the status is not
    // the host's own number.
    int32_t answer;
    int32_t status;
  } cases[] = {{-1, -1}, {INT32_MIN, -1}, {0, 1}, {1, 1}, {INT32_MAX, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    RecordingMemory caseMemory;
    RecordingHost caseHost{caseMemory};
    caseHost.prepareAnswer = c.answer;
    const MaskedServices caseServices{&caseMemory, &caseHost};
    const TransitionCall call = masked(0.6f, CornerX0Y1, 0x01, 2);
    EXPECT_EQ(renderTransition(call, &caseServices), c.status);
    const bool composited = c.status == 1;
    EXPECT_EQ(caseMemory.events(), joined({ObtainAll,
                                           {"HostPrepareMask"},
                                           composited ? Events{"HostComposite"} : Events{},
                                           ReleaseAll}));
    EXPECT_TRUE(frames.untouched());
    if (!composited) {
      // The composition and the mask were made all the same; they just never reach the output.
      const ReferenceFrame expected = referenceFrame(call);
      EXPECT_EQ(caseMemory.block(CoverageBlock).bytesWhenFreed, expected.coverage);
      const std::vector<uint8_t>& work = caseMemory.block(WorkFrameBlock).bytesWhenFreed;
      // Row 9 starts at byte 9 * 60 of the work frame and 9 * 36 of the packed reference. Its
      // being right shows that drawing had reached the last row although the host then refused.
      EXPECT_TRUE(sameBytes(work.data() + 9 * 60, &expected.regionPixels[9 * 36], 36, "last row"));
    }
  }
}

TEST_F(MaskedPathTest, TheAnswerOfHostCompositeIsIgnored) {
  // Unlike with HostPrepareMask, a negative answer leaves the status at 1.
  for (int32_t answer : {-1, 0, 5, INT32_MIN}) {
    RecordingMemory caseMemory;
    RecordingHost caseHost{caseMemory};
    caseHost.compositeAnswer = answer;
    const MaskedServices caseServices{&caseMemory, &caseHost};
    EXPECT_EQ(renderTransition(masked(0.3f, CornerX0Y0, 0, 1), &caseServices), 1) << answer;
    EXPECT_TRUE(caseMemory.everythingReleased());
  }
}

TEST_F(MaskedPathTest, BuffersThatCannotBeSizedIn32BitsAreNeverRequested) {
  // The frames are small and fenced: a region that big must be refused before any pixel is
  // touched. A 21845-pixel frame has a pitch of 65536 bytes.
  const struct {
    const char* name;
    // 21845 * 3 = 65535 bytes are padded to a pitch of 65536. Times 65535 rows that is 4294901760,
    // which still fits 32 bits; one more row makes 2^32. 70000 * 70000 is too much for the masks,
    // and INT32_MAX * 3 for the pitch.
    int32_t frameWidth, regionWidth, regionHeight;
    bool requested;
  } cases[] = {
      {"work frame of 2^32 - 65536 bytes", 21845, 1, 65535, true},
      {"work frame of 2^32 bytes", 21845, 1, 65536, false},
      {"masks of 4.9e9 bytes", 70000, 70000, 70000, false},
      {"pitch beyond 32 bits", INT32_MAX, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMemory caseMemory;
    caseMemory.failAlloc = 3;  // the largest block: stops the call before anything is drawn
    RecordingHost caseHost{caseMemory};
    const MaskedServices caseServices{&caseMemory, &caseHost};
    TransitionCall call = masked(0.5f, CornerX0Y0, 0, 1);
    call.frameWidth = c.frameWidth;
    call.rowPitch = rowPitchFor(c.frameWidth, PackedBgrBytesPerPixel);
    // The 70000-pixel region is as wide as its frame, so it fits only from column 0.
    call.regionX = 0;
    call.regionY = 0;
    call.regionWidth = c.regionWidth;
    call.regionHeight = c.regionHeight;
    EXPECT_EQ(renderTransition(call, &caseServices), -1);
    // Where a ptrdiff_t is 32 bits, rows spanning more than it holds are refused before that.
    const bool rowsFit = uint64_t{static_cast<uint32_t>(c.regionHeight)} *
                             rowPitchFor(c.frameWidth, PackedBgrBytesPerPixel) <=
                         uint64_t{PTRDIFF_MAX};
    // With a 64-bit ptrdiff_t rowsFit holds in all four cases. With 32 bits even the first case
    // exceeds 2^31 - 1 bytes, so no request is expected there either.
    if (c.requested && rowsFit) {
      // The product is taken in int32_t, which holds 1 * 65535 but not 70000 * 70000, so it has to
      // stay inside this branch.
      const uint32_t maskBytes = static_cast<uint32_t>(c.regionWidth * c.regionHeight);
      const std::vector<RecordingMemory::Request> expected = {
          {0x42, maskBytes}, {0x42, maskBytes}, {0x42, 65536u * 65535u}};
      // The third request is recorded although it is made to fail.
      EXPECT_EQ(caseMemory.requests(), expected);
    } else {
      // Not even the masks are requested: every size is checked before the first allocation, so
      // nothing needs releasing.
      EXPECT_TRUE(caseMemory.events().empty());
    }
    EXPECT_TRUE(caseHost.prepareCalls.empty());
    EXPECT_TRUE(frames.untouched());
  }
}

}  // namespace
}  // namespace ds::test
