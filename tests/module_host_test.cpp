// The real module as a host meets it: loaded from its file with LoadLibrary, bound by ordinal
// and by name, and called as a host calls. Its renders are the shared cases
// (support/call_cases, run by call_cases_test.cpp and regressions_test.cpp in this program); here
// what only the module's file shows: its exports, its description from its own string table,
// its entry at thread and process notifications, and callers that keep the stack 4-byte aligned.
// Runs under Wine.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "interface/effect_bits.h"
#include "tests/support/call_cases.h"
#include "tests/support/effect_description.h"
#include "tests/support/effect_record.h"
#include "tests/support/loaded_module.h"
#include "tests/support/test_frames.h"

// Calls `function` with `argumentCount` 32-bit arguments from a stack pointer `skew` bytes below a
// 16-byte boundary, as a caller that keeps only the 4-byte alignment Windows promises may do.
// Stores in *stackDelta how far the stack pointer moved across the call: 0 for a cdecl callee,
// which leaves its arguments to the caller.
extern "C" uint32_t ds_call_with_stack_skew(const void* function, const uint32_t* arguments,
                                            uint32_t argumentCount, uint32_t skew,
                                            int32_t* stackDelta);
asm(R"(
    .text
    .globl _ds_call_with_stack_skew
_ds_call_with_stack_skew:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
    leal  0(,%ecx,4), %edx
    subl  %edx, %esp
    andl  $-16, %esp
    subl  20(%ebp), %esp
    xorl  %ebx, %ebx
1:  cmpl  %ecx, %ebx
    je    2f
    movl  (%esi,%ebx,4), %eax
    movl  %eax, (%esp,%ebx,4)
    incl  %ebx
    jmp   1b
2:  movl  %esp, %edi
    call  *8(%ebp)
    movl  %esp, %ecx
    subl  %edi, %ecx
    movl  24(%ebp), %edx
    movl  %ecx, (%edx)
    leal  -12(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");

namespace ds::test {
namespace {

class ModuleTest : public LoadedModuleTest {};

// ---- Loading and the exports -------------------------------------------------------------------

TEST_F(ModuleTest, ExportsByOrdinalAndByNameAreTheSameFunctions) {
  const struct {
    WORD ordinal;
    const char* name;
  } exports[] = {{1, "lmDLLApplyEffect"}, {2, "lmDLLGetEffInfo"}};
  for (const auto& e : exports) {
    const FARPROC byOrdinal = GetProcAddress(module.handle(), MAKEINTRESOURCEA(e.ordinal));
    const FARPROC byName = GetProcAddress(module.handle(), e.name);
    EXPECT_NE(byName, nullptr) << e.name;
    EXPECT_EQ(byOrdinal, byName) << e.name << " at ordinal " << e.ordinal;
  }
  EXPECT_EQ(GetProcAddress(module.handle(), MAKEINTRESOURCEA(3)), nullptr);
}

// ---- The description ---------------------------------------------------------------------------

TEST_F(ModuleTest, DescriptionFillsTextsAndWordsAndLeavesTheHostsBytes) {
  // The texts come from the module's own string table only if the module entry recorded the
  // module's handle: without it LoadStringA would search the host program's resources.
  EXPECT_TRUE(describesAsExpected(module.describe()));
}

TEST_F(ModuleTest, SecondDescriptionLeavesTheSameBytes) {
  EXPECT_TRUE(describesAsExpected(module.describe(), 2));
}

TEST_F(ModuleTest, NullDescriptionRecordAnswersOne) { EXPECT_EQ(module.describe()(nullptr), 1); }

DWORD WINAPI describeOnThread(LPVOID parameter) {
  auto* job = static_cast<std::pair<GetEffInfoFunction, std::vector<uint8_t>*>*>(parameter);
  return static_cast<DWORD>(job->first(job->second->data()));
}

TEST_F(ModuleTest, ThreadNotificationsAndReloadingKeepTheTexts) {
  // A thread brings the entry routine a thread attach and a thread detach.
  std::vector<uint8_t> onThread(DescriptionRecordBytes, HostFill);
  std::pair<GetEffInfoFunction, std::vector<uint8_t>*> job{module.describe(), &onThread};
  HANDLE thread = CreateThread(nullptr, 0, describeOnThread, &job, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD answer = 0;
  GetExitCodeThread(thread, &answer);
  CloseHandle(thread);
  EXPECT_EQ(answer, 1u);
  EXPECT_TRUE(describedAsExpected(onThread));
  EXPECT_TRUE(describesAsExpected(module.describe()));

  // Unloaded and loaded again: the new process attach records the handle anew.
  ASSERT_TRUE(module.free());
  ASSERT_TRUE(module.load());
  EXPECT_TRUE(
      describesAsExpected(exportAt<GetEffInfoFunction>(module.handle(), MAKEINTRESOURCEA(2))));
}

// ---- Callers -----------------------------------------------------------------------------------

// Frames 9 pixels wide (pitch 28) and 8 rows, region 7 x 5 at column 1 of row 2.
class ModuleRenderTest : public LoadedModuleTest {
 protected:
  TestFrames frames{9, 8, 7};
  RegionSpec region{1, 2, 7, 5};
};

TEST_F(ModuleRenderTest, CallersWithAFourByteAlignedStackAreServed) {
  // The host may call with the stack aligned to 4 bytes only, and expects cdecl: the callee
  // leaves the arguments on the stack.
  const TransitionCall call = frames.call(region, 0.45f, CornerX1Y1, OptReverse);
  for (uint32_t skew : {0u, 4u, 8u, 12u}) {
    SCOPED_TRACE(::testing::Message() << "stack skew " << skew);
    frames.resetOutput();
    const EffectRecord record = EffectRecord::fromCall(call);
    const uint32_t applyArguments[] = {
        1, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record.data())), 7};
    int32_t stackDelta = -1;
    EXPECT_EQ(
        static_cast<int32_t>(ds_call_with_stack_skew(reinterpret_cast<const void*>(module.apply()),
                                                     applyArguments, 3, skew, &stackDelta)),
        1);
    EXPECT_EQ(stackDelta, 0);
    EXPECT_TRUE(frames.matchesReference(call));

    std::vector<uint8_t> description(DescriptionRecordBytes, HostFill);
    const uint32_t describeArguments[] = {
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(description.data()))};
    stackDelta = -1;
    EXPECT_EQ(ds_call_with_stack_skew(reinterpret_cast<const void*>(module.describe()),
                                      describeArguments, 1, skew, &stackDelta),
              1u);
    EXPECT_EQ(stackDelta, 0);
    EXPECT_TRUE(describedAsExpected(description));
  }
}

// The module as an entry of the shared cases: loaded for each test, given records.
class ModuleEntry final : public CallEntry {
 public:
  const char* name() const override { return "Module"; }
  EntryKind kind() const override { return EntryKind::Record; }
  std::vector<EntryLayout> layouts() const override { return {{3, 0}}; }
  ::testing::AssertionResult open() override { return module_.load(); }
  void close() override { EXPECT_TRUE(module_.free()); }
  std::optional<int32_t> run(const CallCase& c, Outcome, const TransitionCall& call) override {
    return applyAsRecord(module_.apply(), c, call);
  }

 private:
  LoadedModule module_;
};

}  // namespace

// This program gives the shared cases and the regressions to the module alone.
const std::vector<CallEntry*>& entriesOfThisProgram() {
  static ModuleEntry module;
  static const std::vector<CallEntry*> entries = {&module};
  return entries;
}

}  // namespace ds::test
