#include "tests/support/call_cases.h"

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "interface/effect_params.h"
#include "render/frame_view.h"
#include "tests/support/random_records.h"
#include "tests/support/reference.h"

namespace ds::test {
namespace {

using enum Outcome;

constexpr uint32_t Corners[] = {CornerX0Y0, CornerX0Y1, CornerX1Y0, CornerX1Y1};
constexpr uint32_t PlainAndReverse[] = {0, OptReverse};
constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr float NotANumber = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t Most = std::numeric_limits<int32_t>::max();
constexpr float Smallest = std::bit_cast<float>(uint32_t{1});
constexpr float LargestBelowOne = std::bit_cast<float>(uint32_t{0x3F7FFFFFu});

// What a call at `progress` must do, worked out by hand: the end points and beyond are copies.
Outcome outcomeAt(float progress, bool masked) {
  if (std::isnan(progress) || progress <= 0.0f) return CopiesA;
  if (progress >= 1.0f) return CopiesB;
  return masked ? ComposesMasked : Composes;
}

bool isCorner(uint32_t direction) {
  for (uint32_t corner : Corners) {
    if (direction == corner) return true;
  }
  return false;
}

CaseGroup everyCornerPlainAndReverse() {
  CaseGroup group{"EveryCornerPlainAndReverse", "", {}};
  for (uint32_t corner : Corners) {
    for (uint32_t options : PlainAndReverse) {
      for (float progress :
           {0.0f, Smallest, 0.3f, 0.5f, 0.7f, 0.77f, 0.999f, LargestBelowOne, 1.0f}) {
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
        group.calls.push_back({.progress = progress,
                               .direction = corner | 0xFFFFFF00u,
                               .options = options | 0x8Eu,
                               .outcome = Composes,
                               .drawnAs = {.direction = corner, .options = options}});
      }
    }
  }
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
    for (uint32_t options : {OptReverse, 0x11u}) {
      for (uint32_t maskValue : {0u, 5u}) {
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
  const struct {
    uint32_t direction, options, maskValue;
  } settings[] = {{CornerX0Y0, 0, 0}, {CornerX0Y0, 0, 3}, {CornerX1Y0, 0x20, 5}};
  for (RegionSpec region :
       {RegionSpec{1, 2, 0, 5}, RegionSpec{1, 2, 7, 0}, RegionSpec{9, 8, 0, 0}}) {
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
      CallCase c = base;
      c.claimedWidth = width;
      group.calls.push_back(c);
    }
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
    // Rows that would end beyond any address space.
    CallCase beyond = base;
    beyond.claimedWidth = Most;
    beyond.region = {1, Most, 7, Most};
    group.calls.push_back(beyond);
  }
  return group;
}

CaseGroup renderFlags() {
  CaseGroup group{"RenderFlagZeroReadsNothingAndAnyOtherRenders", "", {}};
  group.calls.push_back(
      {.recordFault = RecordFault::NullRecord, .renderFlag = 0, .outcome = DrawsNothing});
  group.calls.push_back({.renderFlag = 0, .outcome = DrawsNothing});
  group.calls.push_back({.region = {0, 0, 9, 8},
                         .nullFrame = NullFrame::Output,
                         .renderFlag = 0,
                         .outcome = DrawsNothing});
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
  const struct {
    uint32_t maskValue, options, compositeValue;
  } everyCorner[] = {
      {2, 0, 0x00FF8000}, {1, 0x21, 0x000000FF}, {0, 0x10, 0x00123456}, {3, 0x41, 0}};
  for (uint32_t corner : Corners) {
    for (const auto& c : everyCorner) {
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
    group.calls.push_back({.frameWidth = 30000,
                           .frameRows = 3,
                           .region = {7, 0, 29990, 3},
                           .progress = 0.5f,
                           .direction = CornerX1Y1,
                           .options = options,
                           .outcome = Composes,
                           .seed = 5});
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
  std::vector<FrameSize> sizes = {{1, 1}, {1, 9},  {9, 1},  {2, 2},  {3, 5},
                                  {5, 3}, {17, 9}, {64, 3}, {3, 64}, {33, 31}};
  for (uint32_t round = 0; round < 4; ++round) {
    std::mt19937 random(round);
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

CaseGroup seededRandomCalls(const char* name, uint32_t seed, int count, FrameLimits limits,
                            bool maskedOnly) {
  CaseGroup group{name, "", {}};
  std::mt19937 random(seed);
  for (int i = 0; i < count; ++i) {
    const FrameSize size = randomFrameSize(random, limits);
    CallCase c = randomRecord(random, size.width, size.height, maskedOnly);
    c.seed = static_cast<uint32_t>(random());
    c.placement =
        (random() & 1) ? GuardedBuffer::Placement::FlushStart : GuardedBuffer::Placement::FlushEnd;
    group.calls.push_back(c);
  }
  return group;
}

// The settings a hand-worked case says the call draws like.
TransitionCall drawnLike(const CallCase& c, const TransitionCall& call) {
  TransitionCall like = call;
  if (c.drawnAs.progress) like.progress = *c.drawnAs.progress;
  if (c.drawnAs.direction) like.direction = *c.drawnAs.direction;
  if (c.drawnAs.options) like.options = *c.drawnAs.options;
  return like;
}

bool drawnAsGiven(const CallCase& c) {
  return c.drawnAs.progress || c.drawnAs.direction || c.drawnAs.options;
}

bool draws(Outcome outcome) { return outcome != Refused && outcome != DrawsNothing; }

std::string describe(EntryLayout layout) {
  return std::to_string(layout.bytesPerPixel) + "-byte pixels" +
         (layout.extraRowBytes != 0
              ? ", rows " + std::to_string(layout.extraRowBytes) + " bytes longer than their pixels"
              : std::string());
}

::testing::AssertionResult callHolds(CallEntry& entry, const CallCase& c, EntryLayout layout) {
  const std::unique_ptr<TestFrames> frames = framesFor(c, layout);
  const TransitionCall call = callOf(c, *frames);
  const Outcome expected = expectedOutcome(c, call);
  const ReferenceFrame reference = referenceFrame(call);
  if (c.outcome != AsTheReferenceSays && !concernsRecordsOnly(c)) {
    const Outcome referenceSays = referenceOutcome(reference);
    if (referenceSays != expected) {
      return ::testing::AssertionFailure()
             << "the case says " << nameOf(expected) << ", the reference " << nameOf(referenceSays);
    }
  }
  if (draws(expected) && drawnAsGiven(c) &&
      referenceRegionShown(drawnLike(c, call)) != referenceRegionShown(call)) {
    return ::testing::AssertionFailure() << "the reference does not draw it as the case says";
  }
  if (c.stretchColumns >= 0 && (expected == Composes || expected == ComposesMasked) &&
      reference.stretchWidth != c.stretchColumns) {
    return ::testing::AssertionFailure() << "the reference stretches " << reference.stretchWidth
                                         << " columns, not " << c.stretchColumns;
  }
  const std::optional<int32_t> answer = entry.run(c, expected, call);
  const int32_t wanted = expected == Refused ? -1 : 1;
  if (answer && *answer != wanted) {
    return ::testing::AssertionFailure()
           << "answered " << *answer << ", not " << wanted << " (" << nameOf(expected) << ")";
  }
  return draws(expected) ? frames->matchesReference(call) : frames->untouched();
}

}  // namespace

bool concernsRecordsOnly(const CallCase& c) {
  return c.recordFault != RecordFault::None || c.renderFlag != 1;
}

bool entryTakes(EntryKind kind, const CallCase& c) {
  switch (kind) {
    case EntryKind::Record:
      return true;
    case EntryKind::Typed:
      return !concernsRecordsOnly(c);
    case EntryKind::Frei0r:
      // Whole frames, one corner, the reverse bit alone, and nothing for the host library.
      return !concernsRecordsOnly(c) && !c.claimedWidth && c.region.x == 0 && c.region.y == 0 &&
             c.region.width == c.frameWidth && c.region.height == c.frameRows && c.maskValue == 0 &&
             (c.options & ~OptReverse) == 0 && isCorner(c.direction);
  }
  return false;
}

std::unique_ptr<TestFrames> framesFor(const CallCase& c, EntryLayout layout) {
  FrameLayout frames{layout.bytesPerPixel, 0};
  if (layout.extraRowBytes != 0) {
    frames.rowPitch =
        static_cast<size_t>(c.frameWidth) * layout.bytesPerPixel + layout.extraRowBytes;
  }
  return std::make_unique<TestFrames>(c.frameWidth, c.frameRows, c.seed, frames, c.placement);
}

TransitionCall callOf(const CallCase& c, const TestFrames& frames) {
  TransitionCall call = frames.call(c.region, c.progress, c.direction, c.options);
  if (c.claimedWidth) {
    // A stated width brings its own pitch, as a record's does.
    call.frameWidth = *c.claimedWidth;
    call.rowPitch = call.frameWidth > 0 ? rowPitchFor(call.frameWidth, call.bytesPerPixel) : 0;
  }
  call.maskValue = c.maskValue;
  call.compositeValue = c.compositeValue;
  call.hostContext = c.hostContext;
  switch (c.nullFrame) {
    case NullFrame::Output:
      call.output = nullptr;
      break;
    case NullFrame::SourceA:
      call.sourceA = nullptr;
      break;
    case NullFrame::SourceB:
      call.sourceB = nullptr;
      break;
    case NullFrame::None:
      break;
  }
  return call;
}

Outcome referenceOutcome(const ReferenceFrame& reference) {
  switch (reference.kind) {
    case ReferenceFrame::Kind::Invalid:
      return Refused;
    case ReferenceFrame::Kind::Empty:
      return DrawsNothing;
    case ReferenceFrame::Kind::CopyA:
      return CopiesA;
    case ReferenceFrame::Kind::CopyB:
      return CopiesB;
    case ReferenceFrame::Kind::Composition:
      return reference.masked ? ComposesMasked : Composes;
  }
  return Refused;
}

Outcome expectedOutcome(const CallCase& c, const TransitionCall& call) {
  if (c.renderFlag == 0) return DrawsNothing;
  if (c.recordFault != RecordFault::None) return Refused;
  if (c.outcome == AsTheReferenceSays) return referenceOutcome(referenceFrame(call));
  if (c.outcome == ComposesMasked && call.bytesPerPixel != PackedBgrBytesPerPixel) return Refused;
  return c.outcome;
}

int32_t applyAsRecord(ApplyEffectFunction apply, const CallCase& c, const TransitionCall& call) {
  if (c.recordFault == RecordFault::NullRecord)
    return apply(c.renderFlag, nullptr, call.hostContext);
  EffectRecord record = EffectRecord::fromCall(call);
  if (c.recordFault == RecordFault::NullFrameHeader) {
    record.set(effect_params::OffsetFrameHeader, 0);
  }
  return apply(c.renderFlag, record.data(), call.hostContext);
}

const char* nameOf(Outcome outcome) {
  switch (outcome) {
    case Refused:
      return "refused";
    case DrawsNothing:
      return "draws nothing";
    case CopiesA:
      return "copies sourceA";
    case CopiesB:
      return "copies sourceB";
    case Composes:
      return "composes";
    case ComposesMasked:
      return "composes through the host library";
    case AsTheReferenceSays:
      return "as the reference says";
  }
  return "?";
}

std::string describe(const CallCase& c) {
  uint32_t progressBits;
  std::memcpy(&progressBits, &c.progress, sizeof progressBits);
  static const char* const NullFrames[] = {"", ", null output", ", null sourceA", ", null sourceB"};
  static const char* const RecordFaults[] = {"", ", null record", ", null frame header"};
  char text[512];
  std::snprintf(text, sizeof text,
                "frames %" PRId32 "x%" PRId32 ", stated width %s, region %" PRId32 ",%" PRId32
                " %" PRId32 "x%" PRId32 ", progress %.9g (0x%08" PRIX32 "), direction 0x%" PRIX32
                ", options 0x%" PRIX32 ", mask value %" PRIu32 ", composite 0x%" PRIX32
                ", host context 0x%" PRIX32 "%s%s, render %" PRId32 ", must: %s",
                c.frameWidth, c.frameRows,
                c.claimedWidth ? std::to_string(*c.claimedWidth).c_str() : "the buffers'",
                c.region.x, c.region.y, c.region.width, c.region.height,
                static_cast<double>(c.progress), progressBits, c.direction, c.options, c.maskValue,
                c.compositeValue, c.hostContext, NullFrames[static_cast<int>(c.nullFrame)],
                RecordFaults[static_cast<int>(c.recordFault)], c.renderFlag, nameOf(c.outcome));
  return text;
}

void PrintTo(const CaseOnEntry& param, std::ostream* out) {
  *out << param.group->name << " on " << param.entry->name();
}

std::vector<CaseOnEntry> casesOnEntries(const std::vector<CaseGroup>& groups,
                                        const std::vector<CallEntry*>& entries) {
  std::vector<CaseOnEntry> pairs;
  for (const CaseGroup& group : groups) {
    for (CallEntry* entry : entries) {
      for (const CallCase& c : group.calls) {
        if (entryTakes(entry->kind(), c)) {
          pairs.push_back({&group, entry});
          break;
        }
      }
    }
  }
  return pairs;
}

std::string caseTestName(const ::testing::TestParamInfo<CaseOnEntry>& info) {
  return info.param.group->name + "_" + info.param.entry->name();
}

void runCaseGroup(const CaseOnEntry& param) {
  const CaseGroup& group = *param.group;
  CallEntry& entry = *param.entry;
  SCOPED_TRACE(group.note);
  ASSERT_TRUE(entry.open());
  struct Closing {
    CallEntry& entry;
    ~Closing() { entry.close(); }
  } closing{entry};
  for (size_t i = 0; i < group.calls.size(); ++i) {
    const CallCase& c = group.calls[i];
    if (!entryTakes(entry.kind(), c)) continue;
    for (const EntryLayout layout : entry.layouts()) {
      SCOPED_TRACE(::testing::Message() << group.name << ", call " << i << ": " << describe(c)
                                        << "; " << describe(layout));
      EXPECT_TRUE(callHolds(entry, c, layout));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

const std::vector<CaseGroup>& sharedCallCases() {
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
      seededRandomCalls("SeededRandomCalls", 2024, 1000, FrameLimits{48, 16, false}, false),
      seededRandomCalls("SeededRandomMaskedCalls", 4, 600, FrameLimits{32, 12, false}, true),
  };
  return groups;
}

}  // namespace ds::test
