// The entries the unit-test program links in, which it gives the shared cases and the
// regressions: the typed entry and the exported one.
#include <optional>
#include <vector>

#include "interface/exports.h"
#include "render/geometry.h"
#include "render/masked_output.h"
#include "render/transition.h"
#include "tests/support/call_cases.h"
#include "tests/support/recording_services.h"

namespace ds::test {
namespace {

// renderTransition in every layout the core draws, with global memory recorded: blocks are asked
// for on the masked path alone, three of them, and every one is given back.
class TypedEntry final : public CallEntry {
 public:
  const char* name() const override { return "Typed"; }
  EntryKind kind() const override { return EntryKind::Typed; }
  std::vector<EntryLayout> layouts() const override {
    // The Windows host's padded B,G,R rows and frei0r's packed 32-bit rows, each also with rows
    // further apart than their pixels need; every other pixel size the core draws; rows at
    // falling addresses (a host that hands its images over from the bottom row) in both
    // doors' sizes and the widest, packed and padded.
    return {{3, 0},       {3, 7},        {4, 0},       {4, 12},      {1, 0},
            {2, 0},       {6, 0},        {8, 0},       {12, 0},      {16, 0},
            {3, 0, true}, {4, 12, true}, {1, 3, true}, {8, 0, true}, {16, 5, true}};
  }
  std::optional<int32_t> run(const CallCase& c, Outcome expected,
                             const TransitionCall& call) override {
    RecordingMemory memory;
    const MaskedServices services{&memory, nullptr};
    const int32_t answer = renderTransition(call, &services);
    EXPECT_EQ(memory.requests().size(), expected == Outcome::ComposesMasked ? 3u : 0u)
        << "blocks of global memory asked for";
    EXPECT_TRUE(memory.everythingReleased());
    if (c.stretchColumns >= 0 &&
        (expected == Outcome::Composes || expected == Outcome::ComposesMasked)) {
      const CompositionLayout layout = layoutComposition(
          call.regionWidth, call.regionHeight, call.progress, call.direction, call.options);
      EXPECT_EQ(layout.stretchRect.width, c.stretchColumns) << "the renderer's layout";
    }
    return answer;
  }
};

// lmDLLApplyEffect linked in, given a record built byte by byte as a host builds it.
class ExportedEntry final : public CallEntry {
 public:
  const char* name() const override { return "Exported"; }
  EntryKind kind() const override { return EntryKind::Record; }
  std::vector<EntryLayout> layouts() const override { return {{3, 0}}; }
  std::optional<int32_t> run(const CallCase& c, Outcome, const TransitionCall& call) override {
    return applyAsRecord(&lmDLLApplyEffect, c, call);
  }
};

}  // namespace

const std::vector<CallEntry*>& entriesOfThisProgram() {
  static TypedEntry typed;
  static ExportedEntry exported;
  static const std::vector<CallEntry*> entries = {&typed, &exported};
  return entries;
}

}  // namespace ds::test
