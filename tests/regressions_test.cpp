// Every fault found so far, in review or by the fuzzer, as a row: a small call that showed it and
// what that call must do. A new finding gets its row here. Each row is rendered in both pixel
// layouts through the typed entry with global memory recorded, and in the Windows host's layout
// also through the exported entry with a record built byte by byte; each is compared with the
// reference or checked to have touched nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "interface/effect_bits.h"
#include "interface/effect_params.h"
#include "interface/exports.h"
#include "render/frame_view.h"
#include "render/geometry.h"
#include "render/transition.h"
#include "tests/support/effect_record.h"
#include "tests/support/recording_services.h"
#include "tests/support/reference.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

enum class Outcome { Refused, DrawsNothing, CopiesA, CopiesB, Composes, ComposesMasked };

// The buffers, and the frame width the call states (0: the buffers').
struct Frames {
  int32_t width, rows;
  int32_t claimedWidth = 0;
};

struct Settings {
  float progress;
  uint32_t direction, options, maskValue;
};

struct Expected {
  Outcome outcome;
  int32_t stretchColumns = -1;  // where the fault showed in the stretched picture's width
};

struct Regression {
  const char* name;  // the test's name
  const char* note;  // what went wrong, once
  Frames frames;
  RegionSpec region;
  Settings settings;
  Expected expected;
};

constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr int32_t Most = std::numeric_limits<int32_t>::max();
using enum Outcome;

// clang-format off
const Regression Regressions[] = {
    {"TenColumnsAtSevenTenthsStretchSix",
     "10 x 0.7f is 6.99999988 exactly; a single-precision product rounds it to 7",
     {12, 3}, {1, 0, 10, 3}, {0.7f, CornerX0Y0, 0, 0}, {Composes, 6}},
    {"HundredColumnsAtPointTwoNineStretchTwentyEight",
     "100 x 0.29f is 28.9999992 exactly; a single-precision product rounds it to 29",
     {100, 4}, {0, 0, 100, 4}, {0.29f, CornerX1Y0, 0, 0}, {Composes, 28}},
    {"ExactProductOnTheMaskedPath", "the coverage mask follows the same exact splits",
     {12, 3}, {1, 0, 10, 3}, {0.7f, CornerX1Y1, 0, 2}, {ComposesMasked, 6}},
    {"PitchOf65536AddressesEveryRow",
     "a frame 21,845 pixels wide has a pitch of 65,536, which a 16-bit pitch folds onto row 0",
     {21845, 3}, {0, 0, 21845, 3}, {0.5f, CornerX1Y1, 0, 0}, {Composes}},
    {"PitchOf65540AddressesEveryRow",
     "21,846 pixels wide, pitch 65,540: a 16-bit pitch puts the rows 4 bytes apart",
     {21846, 3}, {5, 0, 21841, 3}, {0.5f, CornerX0Y1, OptReverse, 0}, {Composes}},
    {"MaskedEmptyWidthObtainsNothing",
     "a masked call with no columns asked for a zero-byte block, which refuses to lock: -1",
     {9, 8}, {1, 2, 0, 5}, {0.5f, CornerX0Y0, 0x10, 3}, {DrawsNothing}},
    {"MaskedEmptyHeightObtainsNothing", "the same with no rows",
     {9, 8}, {1, 2, 7, 0}, {0.5f, CornerX1Y0, 0, 3}, {DrawsNothing}},
    {"ProgressAboveOneCopiesSourceB",
     "progress above 1 made splits beyond the region; it copies sourceB, masked or not",
     {9, 8}, {1, 2, 7, 5}, {1.5f, CornerX1Y1, 0x20, 3}, {CopiesB}},
    {"PositiveInfinityCopiesSourceB", "+infinity is above 1 too",
     {9, 8}, {1, 2, 7, 5}, {Infinity, CornerX0Y0, OptReverse, 0}, {CopiesB}},
    {"ProgressBelowZeroCopiesSourceA",
     "progress below 0 made negative splits; it copies sourceA, masked or not",
     {9, 8}, {1, 2, 7, 5}, {-0.5f, CornerX0Y1, 0x40, 1}, {CopiesA}},
    {"NegativeInfinityCopiesSourceA", "-infinity is below 0 too",
     {9, 8}, {1, 2, 7, 5}, {-Infinity, CornerX1Y0, 0, 0}, {CopiesA}},
    {"NoCornerBitDrawsAsFirstCorner",
     "a direction word without any corner bit must still draw: as corner 0x40",
     {9, 8}, {1, 2, 7, 5}, {0.6f, 0x0F, 0, 0}, {Composes}},
    {"NoCornerBitOnTheMaskedPath", "the same, with the coverage mask of corner 0x40",
     {9, 8}, {1, 2, 7, 5}, {0.6f, 0x100, OptReverse, 2}, {ComposesMasked}},
    {"RegionEndPast32BitsIsRefused",
     "regionX + regionWidth overflowing 32 bits wrapped negative and passed the edge test",
     {9, 8}, {0x7FFFFFF0, 0, 0x20, 1}, {0.5f, CornerX0Y0, 0, 0}, {Refused}},
    {"FullWidthFromColumnOneIsRefused", "the same sum from a small regionX",
     {9, 8}, {1, 0, Most, 1}, {0.5f, CornerX0Y0, 0, 2}, {Refused}},
    {"NarrowerClaimedFrameUsesItsPitch",
     "found by the fuzzer: a call stating a narrower frame than the buffers uses that frame's "
     "pitch (16 bytes here, not 28)",
     {9, 8, 5}, {1, 2, 4, 5}, {0.5f, CornerX1Y1, 0, 0}, {Composes}},
    {"NarrowerClaimedFrameOnTheMaskedPath", "the same through the host library's work frame",
     {9, 8, 5}, {0, 1, 5, 6}, {0.4f, CornerX0Y1, 0, 1}, {ComposesMasked}},
};
// clang-format on

// Failures name the row, not its bytes.
void PrintTo(const Regression& row, std::ostream* out) { *out << row.name; }

::testing::AssertionResult referenceAgrees(const ReferenceFrame& reference, Outcome outcome) {
  using Kind = ReferenceFrame::Kind;
  const bool composition = reference.kind == Kind::Composition;
  const bool agrees = (outcome == Refused && reference.kind == Kind::Invalid) ||
                      (outcome == DrawsNothing && reference.kind == Kind::Empty) ||
                      (outcome == CopiesA && reference.kind == Kind::CopyA) ||
                      (outcome == CopiesB && reference.kind == Kind::CopyB) ||
                      (outcome == Composes && composition && !reference.masked) ||
                      (outcome == ComposesMasked && composition && reference.masked);
  if (agrees) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the reference draws this call otherwise";
}

// The layouts each row runs in: the Windows host's padded 3-byte rows, and packed 32-bit rows.
enum class Layout { PaddedBgr, Packed32 };
using RowAndLayout = std::tuple<Regression, Layout>;
void PrintTo(Layout layout, std::ostream* out) {
  *out << (layout == Layout::Packed32 ? "packed 32-bit rows" : "padded B,G,R rows");
}

class RegressionTest : public ::testing::TestWithParam<RowAndLayout> {
 protected:
  const Regression& row() const { return std::get<0>(GetParam()); }
  bool packed32() const { return std::get<1>(GetParam()) == Layout::Packed32; }

  // The host library composes 3-byte frames only: a 4-byte call that reaches the masked path is
  // refused.
  Outcome expectedOutcome() const {
    const Outcome outcome = row().expected.outcome;
    return packed32() && outcome == ComposesMasked ? Refused : outcome;
  }

  void SetUp() override {
    const Regression& r = row();
    const FrameLayout layout{packed32() ? Packed32BytesPerPixel : PackedBgrBytesPerPixel, 0};
    frames = std::make_unique<TestFrames>(r.frames.width, r.frames.rows, 21, layout);
    const Settings& s = r.settings;
    call = frames->call(r.region, s.progress, s.direction, s.options);
    if (r.frames.claimedWidth != 0) {
      call.frameWidth = r.frames.claimedWidth;
      call.rowPitch = rowPitchFor(call.frameWidth, call.bytesPerPixel);
    }
    call.maskValue = s.maskValue;
    call.compositeValue = 0x00C04020;
    call.hostContext = 0x600D;
  }

  ::testing::AssertionResult answeredAndDrawn(int32_t answer) const {
    const Outcome outcome = expectedOutcome();
    const int32_t wanted = outcome == Refused ? -1 : 1;
    if (answer != wanted) {
      return ::testing::AssertionFailure() << "answered " << answer << ", not " << wanted;
    }
    return outcome == Refused || outcome == DrawsNothing ? frames->untouched()
                                                         : frames->matchesReference(call);
  }

  std::unique_ptr<TestFrames> frames;
  TransitionCall call;
};

TEST_P(RegressionTest, Holds) {
  const Regression& r = row();
  SCOPED_TRACE(r.note);
  const ReferenceFrame reference = referenceFrame(call);
  ASSERT_TRUE(referenceAgrees(reference, expectedOutcome()));
  if (r.expected.stretchColumns >= 0 && expectedOutcome() != Refused) {
    EXPECT_EQ(reference.stretchWidth, r.expected.stretchColumns) << "the reference";
    const CompositionLayout layout = layoutComposition(call.regionWidth, call.regionHeight,
                                                       call.progress, call.direction, call.options);
    EXPECT_EQ(layout.stretchRect.width, r.expected.stretchColumns) << "the renderer's layout";
  }

  // The typed entry, with the real host library and global memory recorded: blocks are asked
  // for on the masked path alone, and all given back.
  RecordingMemory memory;
  const MaskedServices services{&memory, nullptr};
  EXPECT_TRUE(answeredAndDrawn(renderTransition(call, &services))) << "typed entry";
  EXPECT_EQ(memory.requests().size(), expectedOutcome() == ComposesMasked ? 3u : 0u);
  EXPECT_TRUE(memory.everythingReleased());

  // The exported entry, as a host calls it: the Windows host's layout only.
  if (packed32()) return;
  frames->resetOutput();
  EffectRecord record(*frames);
  record.setHeaderWidth(call.frameWidth);
  record.setRegion(r.region);
  record.setProgress(call.progress);
  record.set(effect_params::OffsetDirection, call.direction);
  record.set(effect_params::OffsetOptions, call.options);
  record.set(effect_params::OffsetMaskValue, call.maskValue);
  record.set(effect_params::OffsetCompositeValue, call.compositeValue);
  EXPECT_TRUE(answeredAndDrawn(lmDLLApplyEffect(1, record.data(), call.hostContext)))
      << "exported entry";
}

INSTANTIATE_TEST_SUITE_P(Regressions, RegressionTest,
                         ::testing::Combine(::testing::ValuesIn(Regressions),
                                            ::testing::Values(Layout::PaddedBgr, Layout::Packed32)),
                         [](const ::testing::TestParamInfo<RowAndLayout>& param) {
                           const bool packed = std::get<1>(param.param) == Layout::Packed32;
                           return std::string(std::get<0>(param.param).name) +
                                  (packed ? "_Packed32" : "_PaddedBgr");
                         });

}  // namespace
}  // namespace ds::test
