// Calls of the effect written once and given to every entry that can take them: the typed entry
// renderTransition, the exported lmDLLApplyEffect linked in, the module loaded from its file
// (under Wine) and the frei0r plug-in. The cases live in the tests that run them
// (call_cases_test.cpp, regressions_test.cpp); here is what runs them. A case says by hand what
// its call must do; what a call that draws must draw comes from the reference, which must agree
// with the case.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "interface/effect_bits.h"
#include "render/transition.h"
#include "tests/support/effect_record.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/reference.h"
#include "tests/support/test_frames.h"

namespace ds::test {

inline constexpr uint32_t Corners[] = {CornerX0Y0, CornerX0Y1, CornerX1Y0, CornerX1Y1};

enum class Outcome {
  Refused,             // answers -1 and touches nothing
  DrawsNothing,        // answers 1 and touches nothing
  CopiesA,             // answers 1; the region shows sourceA
  CopiesB,             // answers 1; the region shows sourceB
  Composes,            // answers 1 and draws the composition itself
  ComposesMasked,      // answers 1; the composition goes through the host library
  AsTheReferenceSays,  // whichever of these the reference says: for generated cases
};

// A frame pointer the call leaves null.
enum class NullFrame { None, Output, SourceA, SourceB };

// What only a record can get wrong.
enum class RecordFault { None, NullRecord, NullFrameHeader };

// Where a hand-worked case draws like other settings: each field given replaces the call's.
// Initialized like CallCase's members.
struct DrawnAs {
  std::optional<float> progress{};
  std::optional<uint32_t> direction{};
  std::optional<uint32_t> options{};
};

// Every member has an initializer, so that a case names only the fields it is about
// ({.progress = 0.3f, .direction = CornerX1Y1}).
struct CallCase {
  int32_t frameWidth = 9;  // the buffers
  int32_t frameRows = 8;
  std::optional<int32_t> claimedWidth{};  // the frame width the call states, if not the buffers'
  // The pitch the call states, if not the buffers' or the stated width's; falling rows hand it
  // over negated. Typed calls alone can state one.
  std::optional<int64_t> claimedPitch{};
  // Where the output lies, if not in a buffer of its own.
  std::optional<OutputInSource> outputIn{};
  RegionSpec region{1, 2, 7, 5};
  std::optional<RenderWindow> window{};  // of the region; typed calls alone can ask for one
  float progress = 0.5f;
  uint32_t direction = CornerX0Y0;
  uint32_t options = 0;
  uint32_t maskValue = 0;
  uint32_t compositeValue = 0x00C04020;
  uint32_t hostContext = 0x600D;
  NullFrame nullFrame = NullFrame::None;
  RecordFault recordFault = RecordFault::None;
  int32_t renderFlag = 1;  // lmDLLApplyEffect's first argument; any other value is for records
  Outcome outcome = Outcome::AsTheReferenceSays;
  DrawnAs drawnAs{};
  int32_t stretchColumns = -1;  // the stretched picture's width, where a case pins it down
  uint32_t seed = 21;           // of the frames' noise
  // Made only in layouts of pixels at least this wide: a region whose rows pass the address
  // space at one pixel size may lie inside it at a smaller one.
  uint32_t leastPixelBytes = 1;
  GuardedBuffer::Placement placement = GuardedBuffer::Placement::FlushEnd;
};

// Calls that belong together, run as one test on each entry.
struct CaseGroup {
  std::string name;  // part of the test's name: letters and digits only
  std::string note;  // why the calls are there, shown with a failure; may be empty
  std::vector<CallCase> calls;
};

// What an entry can be given: a typed call; a host's record (the exported entry and the module);
// the frei0r plug-in's whole frames, corner and direction alone.
enum class EntryKind { Typed, Record, Frei0r };

bool entryTakes(EntryKind kind, const CallCase& c);

// The case asks something of a record that a typed call cannot say.
bool concernsRecordsOnly(const CallCase& c);

// A layout an entry draws: bytes per pixel and, when nonzero, bytes left over at each row's end
// past its pixels (otherwise the rows lie rowPitchFor apart); whether the call hands the rows
// over from the last in memory, at a negative pitch.
struct EntryLayout {
  uint32_t bytesPerPixel = 3;
  size_t extraRowBytes = 0;
  bool fallingRows = false;
};

std::unique_ptr<TestFrames> framesFor(const CallCase& c, EntryLayout layout);

// The call a case makes on `frames`, which hold its frame size in some layout.
TransitionCall callOf(const CallCase& c, const TestFrames& frames);

// What the reference draws of a call, from its frame.
Outcome referenceOutcome(const ReferenceFrame& reference);

// What `call`, made for `c` in an entry, must do: the case's outcome, the reference's for a
// generated case, and Refused when the masked path is asked of anything but whole regions of
// 3-byte frames at a positive pitch (the host library composes those only).
Outcome expectedOutcome(const CallCase& c, const TransitionCall& call);

// Builds the case's record for `call` and hands it to `apply` with the case's render flag.
int32_t applyAsRecord(ApplyEffectFunction apply, const CallCase& c, const TransitionCall& call);

std::string describe(const CallCase& c);
const char* nameOf(Outcome outcome);

// One entry of the effect as the cases reach it.
class CallEntry {
 public:
  virtual ~CallEntry() = default;
  virtual const char* name() const = 0;  // part of the tests' names
  virtual EntryKind kind() const = 0;
  // Every call is made once in each.
  virtual std::vector<EntryLayout> layouts() const = 0;
  // Around each test: the module's entry loads the module and frees it again.
  virtual ::testing::AssertionResult open() { return ::testing::AssertionSuccess(); }
  virtual void close() {}
  // Makes the call: the entry's answer, or none from an entry that answers nothing. May add
  // failures of its own about what it sees of the call.
  virtual std::optional<int32_t> run(const CallCase& c, Outcome expected,
                                     const TransitionCall& call) = 0;
};

// The entries of the program being run. Each program that runs the cases defines it once, in
// one of its own files beside the entries it makes: the unit tests in linked_entries.cpp, the
// module's tests in module_host_test.cpp, the frei0r plug-in's in frei0r/frei0r_entry_test.cpp.
const std::vector<CallEntry*>& entriesOfThisProgram();

struct CaseOnEntry {
  const CaseGroup* group;
  CallEntry* entry;
};
void PrintTo(const CaseOnEntry& param, std::ostream* out);

// Every group paired with every entry that takes at least one of its calls.
std::vector<CaseOnEntry> casesOnEntries(const std::vector<CaseGroup>& groups,
                                        const std::vector<CallEntry*>& entries);
std::string caseTestName(const ::testing::TestParamInfo<CaseOnEntry>& info);

// Makes each call of the group that the entry takes, in each of its layouts, and checks the
// answer and the frames; stops at the first call that fails.
void runCaseGroup(const CaseOnEntry& param);

}  // namespace ds::test
