// The calls every entry shares, in groups, each group run as one test on each entry of this
// program (support/call_cases runs them): the typed and the exported entry in the unit tests, the
// module loaded from its file in the module's tests under Wine, the frei0r plug-in in its own.
// What a case must do is worked out by hand; what a call that draws must draw comes from the
// reference, which must agree with the case.
#include "tests/support/call_cases.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "interface/effect_bits.h"
#include "tests/support/random_records.h"
#include "tests/support/seeded_rounds.h"

namespace ds::test {
namespace {

using enum Outcome;

// The two option words that stay off the host library: none, and the reverse bit alone. Neither
// holds a host-mask bit (0x10, 0x20, 0x40), so with a mask value of zero a case built from them
// composes without the masked path.
constexpr uint32_t PlainAndReverse[] = {0, OptReverse};
constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr float NotANumber = std::numeric_limits<float>::quiet_NaN();
// 2^31 - 1. Adding even 1 to it leaves the range of int32_t, which is what the overflow cases
// below rely on.
constexpr int32_t Most = std::numeric_limits<int32_t>::max();
// Bit pattern 1 is the smallest positive float, the subnormal 2^-149. It is above zero, so a call
// at it is expected to compose and not to take the copy at the end point.
constexpr float Smallest = std::bit_cast<float>(uint32_t{1});
// One bit pattern below 1.0f (0x3F800000), that is 1 - 2^-24: the last progress that still
// composes.
constexpr float LargestBelowOne = std::bit_cast<float>(uint32_t{0x3F7FFFFFu});

// What a call at `progress` must do, worked out by hand: the end points and beyond are copies.
Outcome outcomeAt(float progress, bool masked) {
  // NaN needs its own test: its comparisons are all false, so without it NaN would fall through to
  // the composing outcomes. -0.0f compares equal to 0.0f and is caught by the <=.
  if (std::isnan(progress) || progress <= 0.0f) return CopiesA;
  if (progress >= 1.0f) return CopiesB;
  // The masked flag is looked at only here, strictly between the end points, so a masked call at 0
  // or 1 is still expected to be a plain copy.
  return masked ? ComposesMasked : Composes;
}

// Crosses the corners with plain and reverse at progress values that include both end points and
// their nearest float neighbours, so a boundary test off by one float shows up for a particular
// corner.
CaseGroup everyCornerPlainAndReverse() {
  CaseGroup group{"EveryCornerPlainAndReverse", "", {}};
  for (uint32_t corner : Corners) {
    for (uint32_t options : PlainAndReverse) {
      for (float progress :
           {0.0f, Smallest, 0.3f, 0.5f, 0.7f, 0.77f, 0.999f, LargestBelowOne, 1.0f}) {
        // Fields not named in these initializers keep the defaults of CallCase. A changed default
        // therefore changes many cases in this file at once, those that name no region among them.
        group.calls.push_back({.progress = progress,
                               .direction = corner,
                               .options = options,
                               .outcome = outcomeAt(progress, false)});
      }
    }
  }
  return group;
}

CaseGroup ignoredBitsDrawLikeTheirMeaningfulBits() {
  CaseGroup group{"IgnoredBitsDrawLikeTheirMeaningfulBits",
                  "only the first corner bit set (0x40, 0x80, 0x10, 0x20) and the reverse bit "
                  "count; a direction without a corner bit draws as 0x40",
                  {}};
  // Every bit the renderer does not read, in both words.
  for (uint32_t corner : Corners) {
    for (uint32_t options : PlainAndReverse) {
      for (float progress : {0.3f, 0.77f}) {
        // 0xFFFFFF00 sets the direction bits above the low byte; 0x8E sets option bits 1, 2, 3 and
        // 7. Left out of 0x8E are bit 0, which reverses, and 0x10, 0x20 and 0x40, which would send
        // the call to the host library and make Composes the wrong outcome. drawnAs names the
        // settings whose picture the call must match.
        group.calls.push_back({.progress = progress,
                               .direction = corner | 0xFFFFFF00u,
                               .options = options | 0x8Eu,
                               .outcome = Composes,
                               .drawnAs = {.direction = corner, .options = options}});
      }
    }
  }
  // Pairs of words: what is passed, then what it must draw like. They fix the precedence 0x40,
  // 0x80, 0x10, 0x20: 0xF0 and 0xC0 draw as 0x40, 0xA0 as 0x80, 0x30 as 0x10. The low four
  // direction bits count for nothing, so 0x2F draws as 0x20, while 0x0F, 0x00 and 0x100 hold no
  // corner bit and fall back to 0x40.
  const struct {
    uint32_t direction, options, likeDirection, likeOptions;
    float progress;
  } cases[] = {
      {0xF0, 0, CornerX0Y0, 0, 0.4f},
      {0xC0, 0, CornerX0Y0, 0, 0.4f},
      {0xA0, 0, CornerX0Y1, 0, 0.4f},
      {0x30, 0, CornerX1Y0, 0, 0.4f},
      {0x2F, 0, CornerX1Y1, 0, 0.4f},
      {0x0F, 0, CornerX0Y0, 0, 0.4f},
      {0x20, 0x8E, CornerX1Y1, 0, 0.4f},
      {0x20, 0x8F, CornerX1Y1, OptReverse, 0.4f},
      {0x20, 0x101, CornerX1Y1, OptReverse, 0.4f},
      {0x00, OptReverse, CornerX0Y0, OptReverse, 0.6f},
      {0x0F, OptReverse, CornerX0Y0, OptReverse, 0.6f},
      {0x100, OptReverse, CornerX0Y0, OptReverse, 0.6f},
  };
  for (const auto& c : cases) {
    group.calls.push_back({.progress = c.progress,
                           .direction = c.direction,
                           .options = c.options,
                           .outcome = Composes,
                           .drawnAs = {.direction = c.likeDirection, .options = c.likeOptions}});
  }
  return group;
}

CaseGroup endPointsAreCopiesWhateverTheOtherSettings() {
  CaseGroup group{"EndPointsAreCopiesWhateverTheOtherSettings",
                  "0, -0, NaN and below copy sourceA, 1 and above sourceB, without the host "
                  "library even when the settings ask for it",
                  {}};
  for (float progress : {0.0f, -0.0f, NotANumber, -0.25f, -0.5f, -Infinity, 1.0f, 1.5f, Infinity}) {
    // 0x11 is the reverse bit together with host-mask bit 0x10, so half of these cases ask for the
    // host library through the options and, with maskValue 5, through the mask value as well.
    for (uint32_t options : {OptReverse, 0x11u}) {
      for (uint32_t maskValue : {0u, 5u}) {
        // Passing false for the masked flag is right even where the settings ask for masking: the
        // progress values in this list are all at or beyond an end point, where outcomeAt never
        // reaches the flag.
        group.calls.push_back({.progress = progress,
                               .direction = CornerX1Y1,
                               .options = options,
                               .maskValue = maskValue,
                               .outcome = outcomeAt(progress, false)});
      }
    }
  }
  return group;
}

CaseGroup smallestProgressShowsSourceA() {
  CaseGroup group{"SmallestProgressShowsSourceAEitherWay",
                  "plain, nothing is stretched; reversed, sourceA is stretched over the whole "
                  "region at its own size",
                  {}};
  for (uint32_t options : PlainAndReverse) {
    // The call counts as composing because its progress is above zero, yet its picture must be the
    // one of progress 0. drawnAs overrides only the progress; corner and options stay those of the
    // call.
    group.calls.push_back({.progress = Smallest,
                           .direction = CornerX0Y1,
                           .options = options,
                           .outcome = Composes,
                           .drawnAs = {.progress = 0.0f}});
  }
  return group;
}

CaseGroup onePixelRegionAtHalfShowsSourceA() {
  CaseGroup group{"OnePixelRegionAtHalfShowsSourceA", "", {}};
  for (uint32_t options : PlainAndReverse) {
    // Progress 0.5 is no end point, so the call composes, but a region of a single pixel cannot
    // show a part of each source. The case pins which one wins: the picture of progress 0, plain
    // and reversed alike.
    group.calls.push_back({.region = {4, 3, 1, 1},
                           .progress = 0.5f,
                           .direction = CornerX1Y1,
                           .options = options,
                           .outcome = Composes,
                           .drawnAs = {.progress = 0.0f}});
  }
  return group;
}

CaseGroup regionTouchingTheFrameEdges() {
  CaseGroup group{"RegionTouchingTheFrameEdgesIsValid", "", {}};
  // The far edges are exclusive: 8 + 1 = 9 columns and 7 + 1 = 8 rows end exactly at the frame's
  // edge and must be accepted. A bounds check using >= where > is meant would refuse all three
  // regions.
  for (RegionSpec region :
       {RegionSpec{0, 0, 9, 8}, RegionSpec{8, 7, 1, 1}, RegionSpec{2, 0, 7, 8}}) {
    group.calls.push_back({.region = region,
                           .progress = 0.45f,
                           .direction = CornerX1Y1,
                           .options = OptReverse,
                           .outcome = Composes});
  }
  return group;
}

CaseGroup emptyRegions() {
  CaseGroup group{"EmptyRegionsWriteNothingAndSucceed",
                  "whatever path the settings choose, an empty region asks for no memory",
                  {}};
  // One setting for the plain path, one that asks for the host library by mask value, and one that
  // asks by both a host-mask bit and a mask value.
  const struct {
    uint32_t direction, options, maskValue;
  } settings[] = {{CornerX0Y0, 0, 0}, {CornerX0Y0, 0, 3}, {CornerX1Y0, 0x20, 5}};
  // No width, no height, and neither. The last starts one past the frame's final pixel in both
  // directions and is still valid, since 9 + 0 and 8 + 0 do not pass the edges.
  for (RegionSpec region :
       {RegionSpec{1, 2, 0, 5}, RegionSpec{1, 2, 7, 0}, RegionSpec{9, 8, 0, 0}}) {
    // The end points are included because emptiness goes before the copy: at 0 and 1 the expected
    // outcome is DrawsNothing too, not CopiesA or CopiesB.
    for (float progress : {0.0f, 0.5f, 1.0f}) {
      for (const auto& s : settings) {
        group.calls.push_back({.region = region,
                               .progress = progress,
                               .direction = s.direction,
                               .options = s.options,
                               .maskValue = s.maskValue,
                               .outcome = DrawsNothing});
      }
    }
  }
  return group;
}

CaseGroup invalidCalls() {
  CaseGroup group{"InvalidCallsAreRefusedUntouched",
                  "a call whose region cannot lie in its frames answers -1 and touches nothing, "
                  "at the end points too",
                  {}};
  const RegionSpec whole{0, 0, 9, 8};
  for (float progress : {0.0f, 0.5f, 1.0f}) {
    // Copied for each case, which then spoils one thing, so that a refusal can be traced to that
    // fault. The outer loop repeats them at both end points, where a plain copy must be refused
    // just as a composition is.
    const CallCase base{.progress = progress, .outcome = Refused};
    for (NullFrame null : {NullFrame::Output, NullFrame::SourceA, NullFrame::SourceB}) {
      CallCase c = base;
      c.region = whole;
      c.nullFrame = null;
      group.calls.push_back(c);
    }
    for (RecordFault fault : {RecordFault::NullFrameHeader, RecordFault::NullRecord}) {
      CallCase c = base;
      c.recordFault = fault;
      group.calls.push_back(c);
    }
    // No width, a negative one, and one the region does not fit.
    for (int32_t width : {0, -9, 7}) {
      // Changes the width the call states and leaves the region at its default, so the width is
      // the only reason to refuse.
      CallCase c = base;
      c.claimedWidth = width;
      group.calls.push_back(c);
    }
    // With Most as x, x + width must be computed in more than 32 bits: Most + 2 would wrap to
    // -2147483647, which looks as if it lay inside the frame. In the plain case past the right
    // edge, 3 + 7 = 10 exceeds the 9 columns.
    for (RegionSpec region : {
             RegionSpec{-1, 2, 7, 5},    // negative x
             RegionSpec{1, -1, 7, 5},    // negative y
             RegionSpec{1, 2, -1, 5},    // negative width
             RegionSpec{1, 2, 7, -1},    // negative height
             RegionSpec{3, 2, 7, 5},     // past the right edge
             RegionSpec{Most, 2, 2, 5},  // x + width overflows 32 bits
             RegionSpec{Most, 2, 7, 5},
         }) {
      CallCase c = base;
      c.region = region;
      group.calls.push_back(c);
    }
    // Rows that would end beyond any address space: 2^32 rows of at least 3 * 2^31 bytes (those
    // of smaller pixels fit in 64 bits).
    CallCase beyond = base;
    // The region's columns fit the claimed width (1 + 7), so only the rows can make the call
    // invalid. They end at Most + Most = 2^32 - 2, and rows of about 3 * 2^31 bytes put that end
    // near 1.5 * 2^64. At 2 bytes a pixel the product stays just below 2^64, hence the least pixel
    // size of 3.
    beyond.claimedWidth = Most;
    beyond.region = {1, Most, 7, Most};
    beyond.leastPixelBytes = 3;
    group.calls.push_back(beyond);
  }
  return group;
}

CaseGroup renderFlags() {
  CaseGroup group{"RenderFlagZeroReadsNothingAndAnyOtherRenders", "", {}};
  // A zero flag must be tested before the record is touched: with no record at all the call still
  // succeeds, while the same fault with the flag set is expected to be refused.
  group.calls.push_back(
      {.recordFault = RecordFault::NullRecord, .renderFlag = 0, .outcome = DrawsNothing});
  group.calls.push_back({.renderFlag = 0, .outcome = DrawsNothing});
  // The null output would make a rendering call invalid; with the flag at zero it is not even
  // looked at.
  group.calls.push_back({.region = {0, 0, 9, 8},
                         .nullFrame = NullFrame::Output,
                         .renderFlag = 0,
                         .outcome = DrawsNothing});
  // Values that a narrower test than "not zero" gets wrong: 0x100 has a zero low byte, and -1 and
  // the minimum are negative, the latter with only its top bit set.
  for (int32_t render : {1, -1, 0x100, std::numeric_limits<int32_t>::min()}) {
    group.calls.push_back({.progress = 0.6f, .renderFlag = render, .outcome = Composes});
  }
  return group;
}

CaseGroup maskedComposition() {
  CaseGroup group{"MaskedCompositionGoesThroughTheHostLibrary",
                  "a mask value or any host-mask bit (0x10, 0x20, 0x40) hands the composition to "
                  "the host library, which draws its border",
                  {}};
  // Shows that either trigger is enough: 0x20 with no mask value, and mask value 2 with no option
  // bits. In the last case 0x01 is only the reverse bit, so it is the mask value 3 that selects
  // the host library.
  const struct {
    uint32_t options, maskValue;
  } cases[] = {{0x20, 0}, {0, 2}, {0x41, 1}, {0x10, 9}, {0x01, 3}};
  for (const auto& c : cases) {
    group.calls.push_back({.progress = 0.5f,
                           .direction = CornerX1Y0,
                           .options = c.options,
                           .maskValue = c.maskValue,
                           .compositeValue = 0x00336699,
                           .outcome = ComposesMasked});
  }
  // The columns here start with the mask value, the other way round from the table above. All are
  // uint32_t, so a row copied from one table to the other compiles and silently tests something
  // else.
  const struct {
    uint32_t maskValue, options, compositeValue;
  } everyCorner[] = {
      {2, 0, 0x00FF8000}, {1, 0x21, 0x000000FF}, {0, 0x10, 0x00123456}, {3, 0x41, 0}};
  for (uint32_t corner : Corners) {
    for (const auto& c : everyCorner) {
      // hostContext is nonzero here, unlike its default in the call, so that a value dropped on
      // the way to the host library can be told from one handed on.
      group.calls.push_back({.progress = 0.6f,
                             .direction = corner,
                             .options = c.options,
                             .maskValue = c.maskValue,
                             .compositeValue = c.compositeValue,
                             .hostContext = 0x5EED,
                             .outcome = ComposesMasked});
    }
  }
  return group;
}

CaseGroup wideFrames() {
  CaseGroup group{"WideFramesRenderWhole",
                  "frames wider than 21,844 pixels have a pitch of 65,536 bytes or more: every "
                  "row must be addressed with the whole pitch",
                  {}};
  for (uint32_t options : PlainAndReverse) {
    // 30000 pixels of 3 bytes make a pitch of 90000 bytes; cut to 16 bits it would be 24464, and
    // rows 1 and 2 would be taken from the wrong place. This region leaves 7 columns free on the
    // left and 3 on the right, which must stay as they were.
    group.calls.push_back({.frameWidth = 30000,
                           .frameRows = 3,
                           .region = {7, 0, 29990, 3},
                           .progress = 0.5f,
                           .direction = CornerX1Y1,
                           .options = options,
                           .outcome = Composes,
                           .seed = 5});
    // The same frames with no margin, so the drawn rows span the frame's full width.
    group.calls.push_back({.frameWidth = 30000,
                           .frameRows = 3,
                           .region = {0, 0, 30000, 3},
                           .progress = 0.5f,
                           .direction = CornerX1Y1,
                           .options = options,
                           .outcome = Composes,
                           .seed = 5});
  }
  return group;
}

CaseGroup everyCornerOverWholeFrames() {
  CaseGroup group{"EveryCornerOverWholeFrames", "", {}};
  // Sizes of one row, one column and a single pixel sit beside odd and long narrow ones, where the
  // stretched part of a picture can shrink to very little.
  std::vector<FrameSize> sizes = {{1, 1}, {1, 9},  {9, 1},  {2, 2},  {3, 5},
                                  {5, 3}, {17, 9}, {64, 3}, {3, 64}, {33, 31}};
  // Adds four sizes of 1 to 97 columns by 1 to 61 rows. Each comes from its round's own generator,
  // and width is drawn before rows in a separate statement, which fixes the order of the draws.
  for (uint32_t round = 0; round < 4; ++round) {
    std::mt19937 random = roundGenerator(round);
    const auto width = static_cast<int32_t>(1 + random() % 97);
    const auto rows = static_cast<int32_t>(1 + random() % 61);
    sizes.push_back({width, rows});
  }
  const float progresses[] = {0.0f,   -0.0f, 1.0f,       1e-9f,    0.5f,     0.999f,
                              -0.25f, 1.5f,  NotANumber, Infinity, -Infinity};
  for (const FrameSize size : sizes) {
    for (uint32_t corner : Corners) {
      for (uint32_t options : PlainAndReverse) {
        for (float progress : progresses) {
          // The seed depends on the size alone, so the cases of one size share it. It differs
          // between sizes because their rows stay below 131: 5 by 3 gives 658, 3 by 5 gives 398.
          group.calls.push_back({.frameWidth = size.width,
                                 .frameRows = size.height,
                                 .region = {0, 0, size.width, size.height},
                                 .progress = progress,
                                 .direction = corner,
                                 .options = options,
                                 .outcome = outcomeAt(progress, false),
                                 .seed = static_cast<uint32_t>(size.width * 131 + size.height)});
        }
      }
    }
  }
  return group;
}

// Windows drawn alone (a host's tiles): the reference draws the whole region and the check crops
// it to the window, every other byte of the output unchanged.
CaseGroup windows() {
  CaseGroup group{"WindowsShowTheWholeRegionCroppedAndWriteNothingElse",
                  "a window of the region shows what the whole region shows there; an empty "
                  "window draws nothing, one past the region is refused, and the host library "
                  "composes whole regions only",
                  {}};
  // The region leaves 2 columns and 3 rows before it and 2 of each after it (2 + 29 = 31 of 33, 3
  // + 26 = 29 of 31), so a write outside the region lands inside the frame, where it can be seen.
  // The literals 29 and 26 below are this region's size and must change with it.
  const CallCase base{.frameWidth = 33, .frameRows = 31, .region = {2, 3, 29, 26}};
  constexpr float Progresses[] = {0.0f, 0.23f, 0.5f, 0.77f, 0.999f, 1.0f};
  for (int i = 0; i < 240; ++i) {
    // A generator for each round keeps a case the same however many rounds run. Within a round the
    // draws below depend on their order: one inserted or moved changes those after it.
    std::mt19937 random = roundGenerator(i);
    CallCase c = base;
    c.progress = Progresses[random() % std::size(Progresses)];
    c.direction = Corners[random() % std::size(Corners)];
    c.options = PlainAndReverse[random() % 2];
    c.outcome = outcomeAt(c.progress, false);
    RenderWindow window;
    // The offset leaves room for at least one pixel, and the size is then drawn from what remains:
    // at x = 28 the width can only be 1, at x = 0 it is 1 to 29. The window is thus never empty
    // and never leaves the region.
    window.x = static_cast<int32_t>(random() % 29);
    window.y = static_cast<int32_t>(random() % 26);
    // Every fifth round draws a single pixel. Those rounds skip the two size draws, so their seed
    // comes from an earlier place in the generator's sequence.
    const bool onePixel = i % 5 == 0;
    window.width = onePixel ? 1 : 1 + static_cast<int32_t>(random() % (29 - window.x));
    window.height = onePixel ? 1 : 1 + static_cast<int32_t>(random() % (26 - window.y));
    c.window = window;
    c.seed = static_cast<uint32_t>(random());
    group.calls.push_back(c);
  }
  for (float progress : {0.0f, 0.4f, 1.0f}) {
    // The two extremes that are still valid: the whole region given as a window, and its very last
    // pixel.
    for (const RenderWindow window : {RenderWindow{0, 0, 29, 26}, RenderWindow{28, 25, 1, 1}}) {
      CallCase c = base;
      c.progress = progress;
      c.window = window;
      c.outcome = outcomeAt(progress, false);
      group.calls.push_back(c);
    }
    // As with empty regions, an empty window at an end point draws nothing and is not a copy.
    for (const RenderWindow window : {RenderWindow{3, 4, 0, 5}, RenderWindow{3, 4, 5, 0}}) {
      CallCase c = base;
      c.progress = progress;
      c.window = window;
      c.outcome = DrawsNothing;
      group.calls.push_back(c);
    }
    // Measured against the region, not the frame: 25 + 5 = 30 passes its 29 columns and 22 + 5 =
    // 27 its 26 rows, though offset by (2, 3) the same pixels would still lie within the 33 by 31
    // frame.
    for (const RenderWindow window : {
             RenderWindow{-1, 0, 5, 5},  // before the region
             RenderWindow{0, -1, 5, 5},
             RenderWindow{25, 0, 5, 5},    // past its right edge
             RenderWindow{0, 22, 5, 5},    // past its last row
             RenderWindow{Most, 0, 2, 5},  // x + width overflows 32 bits
             RenderWindow{0, 0, -1, 5},
         }) {
      CallCase c = base;
      c.progress = progress;
      c.window = window;
      c.outcome = Refused;
      group.calls.push_back(c);
    }
  }
  // The host library composes the whole region: a window of the whole region goes to it, any
  // other window is refused, and at the end points both are copies.
  for (float progress : {0.0f, 0.4f}) {
    // A window covering the whole region counts as drawing it whole, so at 0.4 this one is
    // expected from the host library, and at 0 as a copy of sourceA.
    CallCase whole = base;
    whole.progress = progress;
    whole.maskValue = 2;
    whole.window = RenderWindow{0, 0, 29, 26};
    whole.outcome = outcomeAt(progress, true);
    group.calls.push_back(whole);
    CallCase part = whole;
    part.window = RenderWindow{1, 1, 5, 5};
    // A copy needs no host library, so at progress 0 even a partial window is drawn in spite of
    // the mask value. At 0.4 the same window has to be refused.
    part.outcome = progress == 0.0f ? CopiesA : Refused;
    group.calls.push_back(part);
  }
  return group;
}

CaseGroup outputsOverASource() {
  CaseGroup group{"AnOutputOverASourceDrawsAsASeparateOne",
                  "a host rendering in place hands over a source as the output, or an output "
                  "moved against one by a row, a pixel or part of the frame: what is drawn is "
                  "what the sources held before the call",
                  {}};
  constexpr int32_t Width = 9, Rows = 8;
  // How far the output lies from the source it shares memory with; {0, 0} is rendering exactly in
  // place. Moves in both directions are needed because a row by row copy spoils source rows still
  // to be read in only one of them. The last two move by 4 rows and 3 pixels at once, so only part
  // of the frames overlap.
  const struct {
    int32_t rows, pixels;
  } moves[] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {Rows / 2, 3}, {-Rows / 2, -3}};
  constexpr float Progresses[] = {0.0f, 0.3f, 0.6f, 1.0f};
  // Runs on across all the loops below, so successive cases take successive corners without a
  // further loop multiplying their number.
  uint32_t corner = 0;
  for (const auto source : {OutputInSource::Source::A, OutputInSource::Source::B}) {
    for (const auto& move : moves) {
      const OutputInSource in{source, move.rows, move.pixels};
      for (const uint32_t options : PlainAndReverse) {
        for (const float progress : Progresses) {
          // The whole frame, as the frei0r plug-in draws it, and a region of it.
          for (const RegionSpec region : {wholeFrame(Width, Rows), RegionSpec{1, 2, 7, 5}}) {
            group.calls.push_back({.frameWidth = Width,
                                   .frameRows = Rows,
                                   .outputIn = in,
                                   .region = region,
                                   .progress = progress,
                                   .direction = Corners[corner++ % std::size(Corners)],
                                   .options = options,
                                   .outcome = outcomeAt(progress, false)});
          }
        }
      }
      // A window of the region shows what the whole region shows there.
      for (const float progress : {0.0f, 0.3f, 1.0f}) {
        // The window counts from the region's first pixel, so it covers columns 3 to 6 and rows 2
        // to 4 of the frame. Overlap has to be handled for what the drawing reads, which in a
        // reversed, stretched picture need not be the window's own pixels.
        group.calls.push_back({.frameWidth = Width,
                               .frameRows = Rows,
                               .outputIn = in,
                               .region = {1, 1, 8, 7},
                               .window = RenderWindow{2, 1, 4, 3},
                               .progress = progress,
                               .direction = CornerX1Y1,
                               .options = OptReverse,
                               .outcome = outcomeAt(progress, false)});
      }
      // The host library writes the output from its work frame, the sources read before.
      group.calls.push_back({.frameWidth = Width,
                             .frameRows = Rows,
                             .outputIn = in,
                             .progress = 0.4f,
                             .direction = CornerX0Y1,
                             .maskValue = 2,
                             .outcome = ComposesMasked});
    }
  }
  return group;
}

// Calls `firstRound` to firstRound + count - 1, each drawn from its round's generator.
CaseGroup seededRandomCalls(const char* name, int64_t firstRound, int count, FrameLimits limits,
                            bool maskedOnly) {
  CaseGroup group{name, "", {}};
  for (int i = 0; i < count; ++i) {
    // Seeding by firstRound + i lets a failing call be drawn again from its round alone, and
    // raising count adds calls without altering the earlier ones.
    std::mt19937 random = roundGenerator(firstRound + i);
    const FrameSize size = randomFrameSize(random, limits);
    // Size, record, seed and placement come from one generator in this order. Reordering them
    // gives every seeded call other values.
    CallCase c = randomRecord(random, size.width, size.height, maskedOnly);
    c.seed = static_cast<uint32_t>(random());
    c.placement =
        (random() & 1) ? GuardedBuffer::Placement::FlushStart : GuardedBuffer::Placement::FlushEnd;
    group.calls.push_back(c);
  }
  return group;
}

const std::vector<CaseGroup>& callCaseGroups() {
  // Built once, on first use, and kept for the life of the program, so the reference handed out
  // stays valid. A new group runs only once it is listed here. The two seeded groups take rounds
  // 2024 to 3023 and 4 to 603.
  static const std::vector<CaseGroup> groups = {
      everyCornerPlainAndReverse(),
      ignoredBitsDrawLikeTheirMeaningfulBits(),
      endPointsAreCopiesWhateverTheOtherSettings(),
      smallestProgressShowsSourceA(),
      onePixelRegionAtHalfShowsSourceA(),
      regionTouchingTheFrameEdges(),
      emptyRegions(),
      invalidCalls(),
      renderFlags(),
      maskedComposition(),
      wideFrames(),
      everyCornerOverWholeFrames(),
      windows(),
      outputsOverASource(),
      seededRandomCalls("SeededRandomCalls", 2024, 1000, FrameLimits{48, 16, false}, false),
      seededRandomCalls("SeededRandomMaskedCalls", 4, 600, FrameLimits{32, 12, false}, true),
  };
  return groups;
}

// The parameter pairs one group with one entry, so a group that fails on a single entry is
// reported as that test alone.
class CallCaseTest : public ::testing::TestWithParam<CaseOnEntry> {};

TEST_P(CallCaseTest, Holds) { runCaseGroup(GetParam()); }

// Crosses the groups with the entries this program offers, which is how the same cases serve
// several test programs. GoogleTest requires the names made by caseTestName to be unique within
// the suite and to hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(CallCases, CallCaseTest,
                         ::testing::ValuesIn(casesOnEntries(callCaseGroups(),
                                                            entriesOfThisProgram())),
                         caseTestName);

}  // namespace
}  // namespace ds::test
