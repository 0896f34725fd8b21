/*
 * Runs the shared cases against an entry and decides whether each call did what it must.
 * casesOnEntries pairs groups with entries, and runCaseGroup then opens the entry and passes each
 * suitable call and layout to callHolds. There the case becomes real frames and a TransitionCall,
 * its expected outcome is settled and compared with the reference, and only then is the entry run.
 * The answer is checked first, then the frames, which must match the reference or be untouched. A
 * mistaken case thus fails before the entry is called.
 */
#include "tests/support/call_cases.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "interface/effect_params.h"
#include "render/frame_view.h"
#include "tests/support/reference.h"

namespace ds::test {
namespace {

using enum Outcome;

// The whole value must equal one corner constant; a corner with further bits set does not pass.
bool isCorner(uint32_t direction) {
  for (uint32_t corner : Corners) {
    if (direction == corner) return true;
  }
  return false;
}

// The settings a hand-worked case says the call draws like.
TransitionCall drawnLike(const CallCase& c, const TransitionCall& call) {
  TransitionCall like = call;
  if (c.drawnAs.progress) like.progress = *c.drawnAs.progress;
  if (c.drawnAs.direction) like.direction = *c.drawnAs.direction;
  if (c.drawnAs.options) like.options = *c.drawnAs.options;
  return like;
}

// Tests whether a field is present, not its value, so a given progress of 0 counts.
bool drawnAsGiven(const CallCase& c) {
  return c.drawnAs.progress || c.drawnAs.direction || c.drawnAs.options;
}

// Meant for a settled outcome: AsTheReferenceSays would count as drawing, but expectedOutcome
// never returns it.
bool draws(Outcome outcome) { return outcome != Refused && outcome != DrawsNothing; }

std::string describe(EntryLayout layout) {
  return std::to_string(layout.bytesPerPixel) + "-byte pixels" +
         (layout.extraRowBytes != 0
              ? ", rows " + std::to_string(layout.extraRowBytes) + " bytes longer than their pixels"
              : std::string()) +
         (layout.fallingRows ? ", rows at falling addresses" : "");
}

::testing::AssertionResult callHolds(CallEntry& entry, const CallCase& c, EntryLayout layout) {
  const std::unique_ptr<TestFrames> frames = framesFor(c, layout);
  const TransitionCall call = callOf(c, *frames);
  const Outcome expected = expectedOutcome(c, call);
  const ReferenceFrame reference = referenceFrame(call);
  // The reference sees only the TransitionCall, which carries neither the render flag nor a record
  // fault. With render flag 0 it could say "composes" where the right outcome is "draws nothing",
  // so such cases are left out.
  if (c.outcome != AsTheReferenceSays && !concernsRecordsOnly(c)) {
    const Outcome referenceSays = referenceOutcome(reference);
    if (referenceSays != expected) {
      return ::testing::AssertionFailure()
             << "the case says " << nameOf(expected) << ", the reference " << nameOf(referenceSays);
    }
  }
  // Both sides come from the reference, so this tests the case's own claim that two settings give
  // the same picture, before the entry is involved.
  if (draws(expected) && drawnAsGiven(c) &&
      referenceRegionShown(drawnLike(c, call)) != referenceRegionShown(call)) {
    return ::testing::AssertionFailure() << "the reference does not draw it as the case says";
  }
  // The default of -1 means the case pins no width, while 0 is a width that can be pinned.
  if (c.stretchColumns >= 0 && (expected == Composes || expected == ComposesMasked) &&
      reference.stretchWidth != c.stretchColumns) {
    return ::testing::AssertionFailure() << "the reference stretches " << reference.stretchWidth
                                         << " columns, not " << c.stretchColumns;
  }
  const std::optional<int32_t> answer = entry.run(c, expected, call);
  // Drawing nothing is a success and answers 1. It differs from a refusal by the answer alone,
  // since both must leave the frames untouched. An entry that returns no answer is judged by its
  // frames only.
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

// Filters out calls an entry has no way to express, so they are skipped and not failed. A record
// cannot state a window or a pitch, and a typed call has no record to spoil and no render flag.
bool entryTakes(EntryKind kind, const CallCase& c) {
  switch (kind) {
    case EntryKind::Record:
      return !c.window && !c.claimedPitch;
    case EntryKind::Typed:
      return !concernsRecordsOnly(c);
    case EntryKind::Frei0r:
      // Whole frames, one corner, the reverse bit alone, and nothing for the host library.
      return !concernsRecordsOnly(c) && !c.claimedWidth && !c.claimedPitch && !c.window &&
             c.region.x == 0 && c.region.y == 0 && c.region.width == c.frameWidth &&
             c.region.height == c.frameRows && c.maskValue == 0 && (c.options & ~OptReverse) == 0 &&
             isCorner(c.direction);
  }
  // Reached only by a value outside the enumerators.
  return false;
}

std::unique_ptr<TestFrames> framesFor(const CallCase& c, EntryLayout layout) {
  FrameLayout frames{layout.bytesPerPixel, 0, layout.fallingRows, c.outputIn};
  // With 9 pixels of 3 bytes and 5 extra bytes the pitch is 32. Without extra bytes it stays 0.
  // frameWidth is the size of real buffers and is cast to an unsigned type, so a negative width to
  // be tested belongs in claimedWidth.
  if (layout.extraRowBytes != 0) {
    frames.rowPitch =
        static_cast<size_t>(c.frameWidth) * layout.bytesPerPixel + layout.extraRowBytes;
  }
  return std::make_unique<TestFrames>(c.frameWidth, c.frameRows, c.seed, frames, c.placement);
}

TransitionCall callOf(const CallCase& c, const TestFrames& frames) {
  TransitionCall call = frames.call(c.region, c.progress, c.direction, c.options, c.window);
  if (c.claimedWidth) {
    // A stated width brings its own pitch, as a record's does, in the layout's direction.
    call.frameWidth = *c.claimedWidth;
    // rowPitchFor is asked only about positive widths; a stated width of 0 or less gets pitch 0.
    const auto pitch = call.frameWidth > 0
                           ? static_cast<int64_t>(rowPitchFor(call.frameWidth, call.bytesPerPixel))
                           : 0;
    call.rowPitch = call.rowPitch < 0 ? -pitch : pitch;
  }
  // Comes after the stated width so that it overrides the pitch derived there. It takes the sign
  // of the pitch in place: a stated 40 becomes -40 where that is negative.
  if (c.claimedPitch) call.rowPitch = call.rowPitch < 0 ? -*c.claimedPitch : *c.claimedPitch;
  call.maskValue = c.maskValue;
  call.compositeValue = c.compositeValue;
  call.hostContext = c.hostContext;
  // Only the call's pointer is cleared. The frames keep their buffers, so callHolds can still
  // check that they were left untouched.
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
      // `masked` matters for compositions alone; a masked call that comes down to a copy is
      // reported as that copy.
      return reference.masked ? ComposesMasked : Composes;
  }
  return Refused;
}

// The order of the tests is the rule. Render flag 0 wins over a record fault, so a null record
// with flag 0 must answer 1 and draw nothing, while with another flag it must be refused. A flag
// such as 2 without a fault falls through to the case's own outcome.
Outcome expectedOutcome(const CallCase& c, const TransitionCall& call) {
  if (c.renderFlag == 0) return DrawsNothing;
  if (c.recordFault != RecordFault::None) return Refused;
  if (c.outcome == AsTheReferenceSays) return referenceOutcome(referenceFrame(call));
  // A case states one outcome for all layouts, so it is narrowed here for layouts the masked path
  // does not take. For a 7x5 region the window {0, 0, 7, 5} equals the whole region and passes,
  // while {0, 0, 7, 4} is refused.
  if (c.outcome == ComposesMasked &&
      (call.bytesPerPixel != PackedBgrBytesPerPixel || call.rowPitch < 0 ||
       (call.window && *call.window != RenderWindow{0, 0, call.regionWidth, call.regionHeight}))) {
    return Refused;
  }
  return c.outcome;
}

int32_t applyAsRecord(ApplyEffectFunction apply, const CallCase& c, const TransitionCall& call) {
  if (c.recordFault == RecordFault::NullRecord)
    return apply(c.renderFlag, nullptr, call.hostContext);
  EffectRecord record = EffectRecord::fromCall(call);
  // Cleared after the record is filled, so its other fields stay as the call set them.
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
  // The bits tell apart values that print alike, such as different NaNs; 0.5 appears as 0.5
  // (0x3F000000).
  uint32_t progressBits;
  std::memcpy(&progressBits, &c.progress, sizeof progressBits);
  // Indexed by enumerator value, so both tables must keep the order of NullFrame and RecordFault.
  static const char* const NullFrames[] = {"", ", null output", ", null sourceA", ", null sourceB"};
  static const char* const RecordFaults[] = {"", ", null record", ", null frame header"};
  char text[512];
  // snprintf cuts off text longer than the buffer. The temporary string behind the stated width
  // lives until this call ends, which is long enough for its c_str().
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
  std::string described = text;
  if (c.claimedPitch) described += ", stated pitch " + std::to_string(*c.claimedPitch);
  if (c.outputIn) {
    described += std::string(", the output in ") +
                 (c.outputIn->source == OutputInSource::Source::A ? "sourceA" : "sourceB") +
                 " moved by " + std::to_string(c.outputIn->rows) + " rows and " +
                 std::to_string(c.outputIn->pixels) + " pixels";
  }
  return described;
}

// GoogleTest finds this by its name and signature and uses it to print the parameter.
void PrintTo(const CaseOnEntry& param, std::ostream* out) {
  *out << param.group->name << " on " << param.entry->name();
}

// The pairs point into `groups`, so that vector must outlive them and must not be resized; a
// temporary would leave them dangling. One suitable call is enough for a pair, and the inner break
// keeps it from being added twice.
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

// GoogleTest needs unique names here, so two groups run on the same entry must not share one.
std::string caseTestName(const ::testing::TestParamInfo<CaseOnEntry>& info) {
  return info.param.group->name + "_" + info.param.entry->name();
}

void runCaseGroup(const CaseOnEntry& param) {
  const CaseGroup& group = *param.group;
  CallEntry& entry = *param.entry;
  SCOPED_TRACE(group.note);
  // A failed open leaves the function before `closing` exists, so close() is not called for it.
  ASSERT_TRUE(entry.open());
  // The destructor closes the entry on every way out after a successful open, the early return in
  // the loop included.
  struct Closing {
    CallEntry& entry;
    ~Closing() { entry.close(); }
  } closing{entry};
  for (size_t i = 0; i < group.calls.size(); ++i) {
    const CallCase& c = group.calls[i];
    // The pair promises only one suitable call, so the others are tested again here.
    if (!entryTakes(entry.kind(), c)) continue;
    for (const EntryLayout layout : entry.layouts()) {
      // With leastPixelBytes 4, for example, a 3-byte layout is passed over.
      if (layout.bytesPerPixel < c.leastPixelBytes) continue;
      SCOPED_TRACE(::testing::Message() << group.name << ", call " << i << ": " << describe(c)
                                        << "; " << describe(layout));
      EXPECT_TRUE(callHolds(entry, c, layout));
      // HasFailure covers the whole test, so failures that the entry's run() adds by itself also
      // stop the group, even if callHolds succeeded.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace ds::test
