// Every fault found so far, in review or by the fuzzer, as a row: a small call that showed it and
// what that call must do. A new finding gets its row here. Each row is one test on every entry
// of the program that can take it (support/call_cases): in the unit tests the typed entry in
// both pixel layouts, with global memory recorded, and the exported entry with a record built
// byte by byte; under Wine the module loaded from its file; the frei0r plug-in where the row is
// a whole frame. Each is compared with the reference or checked to have touched nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "interface/effect_bits.h"
#include "tests/support/call_cases.h"

namespace ds::test {
namespace {

// The buffers, and the frame width and pitch the call states (0: the buffers', the width's).
struct Frames {
  int32_t width, rows;
  int32_t claimedWidth = 0;
  int64_t claimedPitch = 0;  // typed calls alone state one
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
constexpr int64_t MostPitch = std::numeric_limits<int64_t>::max();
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
    {"TwoRisingRowsPastAPtrdiffAreRefused",
     "found in review: rising rows were only checked to fit size_t, so two rows INT64_MAX bytes "
     "apart were drawn where the same falling rows are refused",
     {9, 8, Most, MostPitch}, {0, 0, 7, 2}, {0.5f, CornerX0Y0, 0, 0}, {Refused}},
    {"ThreeRisingRowsPastAPtrdiffAreRefused", "the same with three rows 2^62 bytes apart",
     {9, 8, 1, int64_t{1} << 62}, {0, 0, 1, 3}, {0.0f, CornerX1Y1, 0, 0}, {Refused}},
};
// clang-format on

CaseGroup groupOf(const Regression& r) {
  CallCase c;
  c.frameWidth = r.frames.width;
  c.frameRows = r.frames.rows;
  if (r.frames.claimedWidth != 0) c.claimedWidth = r.frames.claimedWidth;
  if (r.frames.claimedPitch != 0) c.claimedPitch = r.frames.claimedPitch;
  c.region = r.region;
  c.progress = r.settings.progress;
  c.direction = r.settings.direction;
  c.options = r.settings.options;
  c.maskValue = r.settings.maskValue;
  c.outcome = r.expected.outcome;
  c.stretchColumns = r.expected.stretchColumns;
  return CaseGroup{r.name, r.note, {c}};
}

const std::vector<CaseGroup>& regressionCases() {
  static const std::vector<CaseGroup> groups = [] {
    std::vector<CaseGroup> all;
    for (const Regression& r : Regressions) all.push_back(groupOf(r));
    return all;
  }();
  return groups;
}

class RegressionTest : public ::testing::TestWithParam<CaseOnEntry> {};

TEST_P(RegressionTest, Holds) { runCaseGroup(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Regressions, RegressionTest,
                         ::testing::ValuesIn(casesOnEntries(regressionCases(),
                                                            entriesOfThisProgram())),
                         caseTestName);

}  // namespace
}  // namespace ds::test
