// The real module as a host meets it: loaded from its file with LoadLibrary, bound by ordinal
// and by name, and called with records built byte by byte. Runs under Wine.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "interface/ds_abi.h"
#include "interface/effect_bits.h"
#include "interface/effect_params.h"
#include "interface/le32.h"
#include "tests/support/effect_record.h"
#include "tests/support/module_file.h"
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

namespace ep = effect_params;

using ApplyEffectFunction = int32_t(DS_CALL*)(int32_t render, const void* params,
                                              uint32_t hostContext);
using GetEffInfoFunction = int32_t(DS_CALL*)(void* info);

// One load of the module for the duration of a test; unloaded again afterwards, so that every
// test also exercises the module entry at attach and detach.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA(modulePath().c_str());
    ASSERT_NE(module, nullptr) << modulePath() << ": error " << GetLastError();
    apply = exportAt<ApplyEffectFunction>(module, "lmDLLApplyEffect");
    describe = exportAt<GetEffInfoFunction>(module, "lmDLLGetEffInfo");
    ASSERT_NE(apply, nullptr);
    ASSERT_NE(describe, nullptr);
  }
  void TearDown() override {
    if (module != nullptr) {
      EXPECT_TRUE(FreeLibrary(module));
    }
  }

  HMODULE module = nullptr;
  ApplyEffectFunction apply = nullptr;
  GetEffInfoFunction describe = nullptr;
};

// ---- Loading and the exports -------------------------------------------------------------------

TEST_F(ModuleTest, ExportsByOrdinalAndByNameAreTheSameFunctions) {
  const struct {
    WORD ordinal;
    const char* name;
  } exports[] = {{1, "lmDLLApplyEffect"}, {2, "lmDLLGetEffInfo"}};
  for (const auto& e : exports) {
    const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal));
    const FARPROC byName = GetProcAddress(module, e.name);
    EXPECT_NE(byName, nullptr) << e.name;
    EXPECT_EQ(byOrdinal, byName) << e.name << " at ordinal " << e.ordinal;
  }
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(3)), nullptr);
}

// ---- The description ---------------------------------------------------------------------------

constexpr size_t RecordBytes = 300;
constexpr uint8_t HostFill = 0xAA;

// What a 300-byte record of 0xAA must hold afterwards, written out from the record's layout.
std::vector<uint8_t> expectedDescription() {
  std::vector<uint8_t> record(RecordBytes, HostFill);
  const struct {
    size_t offset;
    const char* text;
  } texts[] = {
      {0, "Stretch"}, {45, "Diagonal-Stretch"}, {65, "Va shrinks diagonally out of the frame."}};
  for (const auto& t : texts) std::memcpy(&record[t.offset], t.text, std::strlen(t.text) + 1);
  const struct {
    size_t offset;
    uint32_t value;
  } words[] = {{196, 0}, {200, 0xF0}, {204, 64}, {208, 64}, {212, 0x73},
               {216, 0}, {220, 0},    {248, 0},  {264, 40}};
  for (const auto& w : words) writeLe32(record.data(), w.offset, w.value);
  return record;
}

::testing::AssertionResult describedAsExpected(const std::vector<uint8_t>& record) {
  return sameBytes(record.data(), expectedDescription().data(), RecordBytes, "description");
}

TEST_F(ModuleTest, DescriptionFillsTextsAndWordsAndLeavesTheHostsBytes) {
  // The texts come from the module's own string table only if the module entry recorded the
  // module's handle: without it LoadStringA would search the host program's resources.
  std::vector<uint8_t> record(RecordBytes, HostFill);
  ASSERT_EQ(describe(record.data()), 1);
  EXPECT_TRUE(describedAsExpected(record));
  // The host's own bytes, spelled out once more: they are the ones a fault would spoil.
  for (auto [first, last] : {std::pair{25, 44}, {194, 195}, {224, 247}, {252, 263}, {268, 299}}) {
    for (int i = first; i <= last; ++i) EXPECT_EQ(record[i], HostFill) << "byte " << i;
  }
}

TEST_F(ModuleTest, SecondDescriptionLeavesTheSameBytes) {
  std::vector<uint8_t> record(RecordBytes, HostFill);
  ASSERT_EQ(describe(record.data()), 1);
  ASSERT_EQ(describe(record.data()), 1);
  EXPECT_TRUE(describedAsExpected(record));
}

TEST_F(ModuleTest, NullDescriptionRecordAnswersOne) { EXPECT_EQ(describe(nullptr), 1); }

DWORD WINAPI describeOnThread(LPVOID parameter) {
  auto* job = static_cast<std::pair<GetEffInfoFunction, std::vector<uint8_t>*>*>(parameter);
  return static_cast<DWORD>(job->first(job->second->data()));
}

TEST_F(ModuleTest, ThreadNotificationsAndReloadingKeepTheTexts) {
  // A thread brings the entry routine a thread attach and a thread detach.
  std::vector<uint8_t> onThread(RecordBytes, HostFill);
  std::pair<GetEffInfoFunction, std::vector<uint8_t>*> job{describe, &onThread};
  HANDLE thread = CreateThread(nullptr, 0, describeOnThread, &job, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD answer = 0;
  GetExitCodeThread(thread, &answer);
  CloseHandle(thread);
  EXPECT_EQ(answer, 1u);
  EXPECT_TRUE(describedAsExpected(onThread));

  std::vector<uint8_t> afterThread(RecordBytes, HostFill);
  ASSERT_EQ(describe(afterThread.data()), 1);
  EXPECT_TRUE(describedAsExpected(afterThread));

  // Unloaded and loaded again: the new process attach records the handle anew.
  ASSERT_TRUE(FreeLibrary(module));
  module = nullptr;
  module = LoadLibraryA(modulePath().c_str());
  ASSERT_NE(module, nullptr);
  describe = exportAt<GetEffInfoFunction>(module, MAKEINTRESOURCEA(2));
  std::vector<uint8_t> reloaded(RecordBytes, HostFill);
  ASSERT_EQ(describe(reloaded.data()), 1);
  EXPECT_TRUE(describedAsExpected(reloaded));
}

// ---- Rendering ---------------------------------------------------------------------------------

// Frames 9 pixels wide (pitch 28) and 8 rows, region 7 x 5 at column 1 of row 2.
class ModuleRenderTest : public ModuleTest {
 protected:
  EffectRecord recordFor(RegionSpec area, float progress, uint32_t direction,
                         uint32_t options = 0) const {
    EffectRecord record(frames);
    record.setRegion(area);
    record.setProgress(progress);
    record.set(ep::OffsetDirection, direction);
    record.set(ep::OffsetOptions, options);
    return record;
  }

  TestFrames frames{9, 8, 7};
  RegionSpec region{1, 2, 7, 5};
};

TEST_F(ModuleRenderTest, RenderZeroReadsNothing) {
  EXPECT_EQ(apply(0, nullptr, 0), 1);
  const EffectRecord record = recordFor(region, 0.5f, CornerX0Y0);
  EXPECT_EQ(apply(0, record.data(), 0), 1);
  EXPECT_TRUE(frames.untouched());
}

TEST_F(ModuleRenderTest, EveryCornerPlainAndReverseMatchesTheCore) {
  const float smallest = floatFromBits(1);
  const float largestBelowOne = floatFromBits(0x3F7FFFFFu);
  for (uint32_t corner : {CornerX0Y0, CornerX0Y1, CornerX1Y0, CornerX1Y1}) {
    for (uint32_t options : {0u, OptReverse}) {
      for (float progress : {smallest, 0.3f, 0.5f, 0.7f, 0.999f, largestBelowOne}) {
        SCOPED_TRACE(::testing::Message() << "corner 0x" << std::hex << corner << " options 0x"
                                          << options << std::dec << " progress " << progress);
        frames.resetOutput();
        // Bits the renderer ignores ride along in both words.
        const EffectRecord record =
            recordFor(region, progress, corner | 0xFFFFFF00u, options | 0x8Eu);
        ASSERT_EQ(apply(1, record.data(), 0x12345678), 1);
        ASSERT_TRUE(frames.matchesReference(frames.call(region, progress, corner, options)));
      }
    }
  }
}

TEST_F(ModuleRenderTest, EndPointsAreCopiesEvenWithMaskedSettings) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float progress;
    float shows;  // the end point it must look like
  } cases[] = {{0.0f, 0.0f}, {-0.0f, 0.0f}, {std::nanf(""), 0.0f}, {-0.25f, 0.0f},
               {-inf, 0.0f}, {1.0f, 1.0f},  {1.5f, 1.0f},          {inf, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "progress " << c.progress);
    frames.resetOutput();
    EffectRecord record = recordFor(region, c.progress, CornerX1Y1, 0x11);
    record.set(ep::OffsetMaskValue, 5);
    ASSERT_EQ(apply(1, record.data(), 0), 1);
    EXPECT_TRUE(frames.matchesReference(frames.call(region, c.shows, CornerX1Y1)));
  }
}

TEST_F(ModuleRenderTest, DirectionWithoutCornerBitsDrawsAsTheFirstCorner) {
  for (uint32_t direction : {0x00u, 0x0Fu, 0x100u}) {
    frames.resetOutput();
    const EffectRecord record = recordFor(region, 0.6f, direction, OptReverse);
    ASSERT_EQ(apply(1, record.data(), 0), 1);
    EXPECT_TRUE(frames.matchesReference(frames.call(region, 0.6f, CornerX0Y0, OptReverse)))
        << "direction 0x" << std::hex << direction;
  }
}

TEST_F(ModuleRenderTest, InvalidRecordsAreRefusedAndNothingIsWritten) {
  EXPECT_EQ(apply(1, nullptr, 0), -1);
  const struct {
    const char* name;
    size_t offset;
    uint32_t value;
  } spoils[] = {
      {"null output", ep::OffsetOutput, 0},
      {"null frame header", ep::OffsetFrameHeader, 0},
      {"null sourceA", ep::OffsetSourceA, 0},
      {"null sourceB", ep::OffsetSourceB, 0},
      {"negative x", ep::OffsetRegionX, 0xFFFFFFFFu},
      {"negative y", ep::OffsetRegionY, 0xFFFFFFFFu},
      {"negative width", ep::OffsetRegionWidth, 0xFFFFFFFFu},
      {"negative height", ep::OffsetRegionHeight, 0xFFFFFFFFu},
      {"past the right edge", ep::OffsetRegionX, 3},
      {"x + width overflows", ep::OffsetRegionX, 0x7FFFFFFFu},
  };
  for (const auto& s : spoils) {
    for (float progress : {0.0f, 0.5f, 1.0f}) {
      SCOPED_TRACE(::testing::Message() << s.name << " at " << progress);
      EffectRecord record = recordFor(region, progress, CornerX0Y0);
      record.set(s.offset, s.value);
      EXPECT_EQ(apply(1, record.data(), 0), -1);
      EXPECT_TRUE(frames.untouched());
    }
  }
  for (int32_t width : {0, -9, 7}) {
    EffectRecord record = recordFor(region, 0.5f, CornerX0Y0);
    record.setHeaderWidth(width);
    EXPECT_EQ(apply(1, record.data(), 0), -1) << "frame width " << width;
    EXPECT_TRUE(frames.untouched());
  }
}

TEST_F(ModuleRenderTest, EmptyRegionAnswersOneAndWritesNothing) {
  for (RegionSpec empty :
       {RegionSpec{1, 2, 0, 5}, RegionSpec{1, 2, 7, 0}, RegionSpec{9, 8, 0, 0}}) {
    for (float progress : {0.0f, 0.5f, 1.0f}) {
      EXPECT_EQ(apply(1, recordFor(empty, progress, CornerX1Y0).data(), 0), 1);
      EXPECT_TRUE(frames.untouched());
    }
  }
}

// The one place that knows the module does not import the host library yet: between the end
// points a masked composition is refused and nothing is drawn.
TEST_F(ModuleRenderTest, MaskedCompositionGoesThroughTheHostLibrary) {
  // The real global memory and our LMO32.dll beside the program: the output is the composition
  // with the stand-in's border, for the three ways into the hand-over.
  const struct {
    uint32_t maskValue, options, compositeValue;
  } cases[] = {{2, 0, 0x00FF8000}, {1, 0x21, 0x000000FF}, {0, 0x10, 0x00123456}, {3, 0x41, 0}};
  for (uint32_t corner : {CornerX0Y0, CornerX0Y1, CornerX1Y0, CornerX1Y1}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << std::hex << "corner " << corner << " options "
                                        << c.options << " mask " << c.maskValue);
      frames.resetOutput();
      EffectRecord record = recordFor(region, 0.6f, corner, c.options);
      record.set(ep::OffsetMaskValue, c.maskValue);
      record.set(ep::OffsetCompositeValue, c.compositeValue);
      ASSERT_EQ(apply(1, record.data(), 0x5EED), 1);
      TransitionCall call = frames.call(region, 0.6f, corner, c.options);
      call.maskValue = c.maskValue;
      call.compositeValue = c.compositeValue;
      EXPECT_TRUE(frames.matchesReference(call));
    }
  }
}

TEST_F(ModuleRenderTest, CallersWithAFourByteAlignedStackAreServed) {
  // The host may call with the stack aligned to 4 bytes only, and expects cdecl: the callee
  // leaves the arguments on the stack.
  for (uint32_t skew : {0u, 4u, 8u, 12u}) {
    SCOPED_TRACE(::testing::Message() << "stack skew " << skew);
    frames.resetOutput();
    const EffectRecord record = recordFor(region, 0.45f, CornerX1Y1, OptReverse);
    const uint32_t applyArguments[] = {
        1, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record.data())), 7};
    int32_t stackDelta = -1;
    EXPECT_EQ(static_cast<int32_t>(ds_call_with_stack_skew(reinterpret_cast<const void*>(apply),
                                                           applyArguments, 3, skew, &stackDelta)),
              1);
    EXPECT_EQ(stackDelta, 0);
    EXPECT_TRUE(frames.matchesReference(frames.call(region, 0.45f, CornerX1Y1, OptReverse)));

    std::vector<uint8_t> description(RecordBytes, HostFill);
    const uint32_t describeArguments[] = {
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(description.data()))};
    stackDelta = -1;
    EXPECT_EQ(ds_call_with_stack_skew(reinterpret_cast<const void*>(describe), describeArguments, 1,
                                      skew, &stackDelta),
              1u);
    EXPECT_EQ(stackDelta, 0);
    EXPECT_TRUE(describedAsExpected(description));
  }
}

// Frames wider than 21,844 pixels have a pitch of 65,536 bytes or more: the module, built with a
// 32-bit size_t and a 32-bit long, must still address every row with the whole pitch.
TEST_F(ModuleTest, WideFramesRenderWhole) {
  TestFrames wide(30000, 3, 5);
  const RegionSpec area{7, 0, 29990, 3};
  for (uint32_t options : {0u, OptReverse}) {
    wide.resetOutput();
    EffectRecord record(wide);
    record.setRegion(area);
    record.setProgress(0.5f);
    record.set(ep::OffsetDirection, CornerX1Y1);
    record.set(ep::OffsetOptions, options);
    ASSERT_EQ(apply(1, record.data(), 0), 1);
    EXPECT_TRUE(wide.matchesReference(wide.call(area, 0.5f, CornerX1Y1, options)));
  }
}

TEST_F(ModuleTest, SeededRandomCallsMatchTheCore) {
  std::mt19937 random(2024);
  for (int round = 0; round < 400; ++round) {
    const auto frameWidth = static_cast<int32_t>(1 + random() % 40);
    const auto frameRows = static_cast<int32_t>(1 + random() % 12);
    const auto placement =
        (round & 1) ? GuardedBuffer::Placement::FlushStart : GuardedBuffer::Placement::FlushEnd;
    TestFrames frames(frameWidth, frameRows, static_cast<uint32_t>(round), placement);
    RegionSpec area;
    area.x = static_cast<int32_t>(random() % frameWidth);
    area.y = static_cast<int32_t>(random() % frameRows);
    area.width = static_cast<int32_t>(random() % (frameWidth - area.x + 1));
    area.height = static_cast<int32_t>(random() % (frameRows - area.y + 1));
    const float progress = (round % 5 == 0)
                               ? static_cast<float>(random() % 8) / 7.0f
                               : std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
    const auto direction = static_cast<uint32_t>(random() & 0x1FF);
    const auto options = static_cast<uint32_t>(random() & 0x18F);  // no host-mask bit
    EffectRecord record(frames);
    record.setRegion(area);
    record.setProgress(progress);
    record.set(ep::OffsetDirection, direction);
    record.set(ep::OffsetOptions, options);
    ASSERT_EQ(apply(1, record.data(), 0), 1) << "round " << round;
    ASSERT_TRUE(frames.matchesReference(frames.call(area, progress, direction, options)))
        << "round " << round;
  }
}

}  // namespace
}  // namespace ds::test
