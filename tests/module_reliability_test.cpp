// The real module under long runs of random records, with the real global memory and our
// LMO32.dll, and with its imports of both swapped for counting wrappers: every call must answer
// and draw what the core's reference says, and leave no block of global memory behind, also
// when an allocation, a lock or the host library fails. Runs under Wine.
//
// DS_MODULE_RANDOM_ROUNDS and DS_MODULE_RANDOM_SEED lengthen or vary the random run.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "interface/ds_abi.h"
#include "interface/effect_bits.h"
#include "interface/effect_params.h"
#include "render/frame_view.h"
#include "tests/support/effect_record.h"
#include "tests/support/import_table.h"
#include "tests/support/module_file.h"
#include "tests/support/reference.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

namespace ep = effect_params;

using ApplyEffectFunction = int32_t(DS_CALL*)(int32_t render, const void* params,
                                              uint32_t hostContext);

// The module's imports, with the calling conventions of their DLLs: WINAPI for KERNEL32, the
// host's cdecl for LMO32.
using GlobalAllocFunction = HGLOBAL(WINAPI*)(UINT flags, SIZE_T bytes);
using GlobalLockFunction = LPVOID(WINAPI*)(HGLOBAL handle);
using GlobalUnlockFunction = BOOL(WINAPI*)(HGLOBAL handle);
using GlobalFreeFunction = HGLOBAL(WINAPI*)(HGLOBAL handle);
using PrepareMaskFunction = int32_t(DS_CALL*)(const uint8_t* coverageMask, uint8_t* preparedMask,
                                              int32_t regionWidth, int32_t regionHeight,
                                              uint32_t maskValue, uint32_t options,
                                              uint32_t hostContext);
using CompositeFunction = int32_t(DS_CALL*)(uint8_t* outputRegion, const uint8_t* workFrame,
                                            const uint8_t* preparedMask, uint32_t compositeValue,
                                            int32_t regionWidth, int32_t regionHeight,
                                            uint32_t rowPitch, int32_t hostMaskSet,
                                            int32_t maskValueSet);

constexpr uint16_t OrdinalHostPrepareMask = 12;
constexpr uint16_t OrdinalHostComposite = 14;

uint64_t settingFromEnvironment(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 0);
}

size_t rowPitchOf(int32_t frameWidth) {
  return static_cast<size_t>(rowPitchFor(frameWidth, PackedBgrBytesPerPixel));
}

// ---- What the module does with global memory and the host library ----------------------------

// Failures to inject into one call; steps count from 1 within the call.
struct Injection {
  const char* name = "nothing fails";
  int failAlloc = 0;                                      // that GlobalAlloc answers 0
  int failLock = 0;                                       // that GlobalLock answers null
  std::optional<int32_t> prepareAnswer = std::nullopt;    // replaces HostPrepareMask's answer
  std::optional<int32_t> compositeAnswer = std::nullopt;  // replaces HostComposite's answer
};

struct Counts {
  uint64_t allocCalls = 0, allocsObtained = 0, allocsRefused = 0;
  uint64_t lockCalls = 0, locksGranted = 0, locksRefused = 0;
  uint64_t unlocks = 0, frees = 0;
  uint64_t prepareCalls = 0, compositeCalls = 0;
};

// Written by the wrappers below, read by the tests. One test at a time, on one thread.
class Ledger {
 public:
  struct Block {
    SIZE_T bytes = 0;
    int locks = 0;
    const void* address = nullptr;
  };
  struct Request {
    UINT flags;
    SIZE_T bytes;
    friend bool operator==(const Request&, const Request&) = default;
  };
  struct PrepareSeen {
    int32_t regionWidth, regionHeight;
    uint32_t maskValue, options, hostContext;
    std::vector<uint8_t> coverage;
  };
  struct CompositeSeen {
    uint8_t* outputRegion;
    uint32_t compositeValue;
    int32_t regionWidth, regionHeight;
    uint32_t rowPitch;
    int32_t hostMaskSet, maskValueSet;
  };

  GlobalAllocFunction realAlloc = nullptr;
  GlobalLockFunction realLock = nullptr;
  GlobalUnlockFunction realUnlock = nullptr;
  GlobalFreeFunction realFree = nullptr;
  PrepareMaskFunction realPrepare = nullptr;
  CompositeFunction realComposite = nullptr;

  Injection inject;
  Counts call, total;
  std::vector<Request> requests;  // this call's, the refused ones included
  std::optional<PrepareSeen> prepareSeen;
  std::optional<CompositeSeen> compositeSeen;
  std::map<HGLOBAL, Block> live;
  std::set<HGLOBAL> freed;  // until the handle is handed out again
  std::vector<std::string> misuse;

  void beginCall(const Injection& injection) {
    inject = injection;
    call = Counts{};
    requests.clear();
    prepareSeen.reset();
    compositeSeen.reset();
  }
  void count(uint64_t Counts::*counter) {
    ++(call.*counter);
    ++(total.*counter);
  }
  void note(std::string what) { misuse.push_back(std::move(what)); }
  bool isLockedBlock(const void* address, uint64_t bytes) const {
    for (const auto& [handle, block] : live) {
      if (block.locks > 0 && block.address == address) return block.bytes == bytes;
    }
    return false;
  }
};

Ledger* ledger = nullptr;

// The module is built to accept a 4-byte aligned stack and may call out with one.
#define DS_CALLED_BY_MODULE __attribute__((force_align_arg_pointer))

DS_CALLED_BY_MODULE HGLOBAL WINAPI countingGlobalAlloc(UINT flags, SIZE_T bytes) {
  Ledger& l = *ledger;
  l.count(&Counts::allocCalls);
  l.requests.push_back({flags, bytes});
  if (l.call.allocCalls == static_cast<uint64_t>(l.inject.failAlloc)) {
    l.count(&Counts::allocsRefused);
    return nullptr;
  }
  HGLOBAL handle = l.realAlloc(flags, bytes);
  if (handle == nullptr) {
    l.note("GlobalAlloc of " + std::to_string(bytes) + " bytes failed");
    return nullptr;
  }
  if (!l.live.emplace(handle, Ledger::Block{bytes}).second) {
    l.note("GlobalAlloc handed out a live handle");
  }
  l.freed.erase(handle);
  l.count(&Counts::allocsObtained);
  return handle;
}

DS_CALLED_BY_MODULE LPVOID WINAPI countingGlobalLock(HGLOBAL handle) {
  Ledger& l = *ledger;
  l.count(&Counts::lockCalls);
  const auto block = l.live.find(handle);
  if (block == l.live.end()) {
    l.note(l.freed.count(handle) ? "GlobalLock of a freed block"
                                 : "GlobalLock of an unknown handle");
    return nullptr;
  }
  if (l.call.lockCalls == static_cast<uint64_t>(l.inject.failLock)) {
    l.count(&Counts::locksRefused);
    return nullptr;
  }
  void* address = l.realLock(handle);
  if (address == nullptr) {
    // A zero-byte block refuses to lock: the module must never ask for one.
    l.note("GlobalLock refused a block of " + std::to_string(block->second.bytes) + " bytes");
    return nullptr;
  }
  ++block->second.locks;
  block->second.address = address;
  l.count(&Counts::locksGranted);
  return address;
}

DS_CALLED_BY_MODULE BOOL WINAPI countingGlobalUnlock(HGLOBAL handle) {
  Ledger& l = *ledger;
  l.count(&Counts::unlocks);
  const auto block = l.live.find(handle);
  if (block == l.live.end()) {
    l.note(l.freed.count(handle) ? "GlobalUnlock of a freed block"
                                 : "GlobalUnlock of an unknown handle");
    return FALSE;
  }
  if (block->second.locks == 0) {
    l.note("GlobalUnlock of a block that is not locked");
    return FALSE;
  }
  --block->second.locks;
  return l.realUnlock(handle);
}

DS_CALLED_BY_MODULE HGLOBAL WINAPI countingGlobalFree(HGLOBAL handle) {
  Ledger& l = *ledger;
  l.count(&Counts::frees);
  const auto block = l.live.find(handle);
  if (block == l.live.end()) {
    // Not passed on: freeing a dead handle could release someone else's block.
    l.note(l.freed.count(handle) ? "GlobalFree of a block freed before"
                                 : "GlobalFree of an unknown handle");
    return handle;
  }
  if (block->second.locks != 0) l.note("GlobalFree of a block still locked");
  l.live.erase(block);
  l.freed.insert(handle);
  HGLOBAL answer = l.realFree(handle);
  if (answer != nullptr) l.note("GlobalFree failed");
  return answer;
}

DS_CALLED_BY_MODULE int32_t DS_CALL countingPrepareMask(const uint8_t* coverageMask,
                                                        uint8_t* preparedMask, int32_t regionWidth,
                                                        int32_t regionHeight, uint32_t maskValue,
                                                        uint32_t options, uint32_t hostContext) {
  Ledger& l = *ledger;
  l.count(&Counts::prepareCalls);
  Ledger::PrepareSeen seen{regionWidth, regionHeight, maskValue, options, hostContext, {}};
  const uint64_t maskBytes =
      uint64_t{static_cast<uint32_t>(regionWidth)} * static_cast<uint32_t>(regionHeight);
  if (!l.isLockedBlock(coverageMask, maskBytes) || !l.isLockedBlock(preparedMask, maskBytes)) {
    l.note("HostPrepareMask was not handed two locked blocks of w x h bytes");
  } else {
    seen.coverage.assign(coverageMask, coverageMask + maskBytes);
    for (uint64_t i = 0; i < maskBytes; ++i) {
      if (preparedMask[i] != 0) {
        l.note("preparedMask was not all 0 when handed over");
        break;
      }
    }
  }
  l.prepareSeen = std::move(seen);
  const int32_t answer = l.realPrepare(coverageMask, preparedMask, regionWidth, regionHeight,
                                       maskValue, options, hostContext);
  return l.inject.prepareAnswer.value_or(answer);
}

DS_CALLED_BY_MODULE int32_t DS_CALL countingComposite(uint8_t* outputRegion,
                                                      const uint8_t* workFrame,
                                                      const uint8_t* preparedMask,
                                                      uint32_t compositeValue, int32_t regionWidth,
                                                      int32_t regionHeight, uint32_t rowPitch,
                                                      int32_t hostMaskSet, int32_t maskValueSet) {
  Ledger& l = *ledger;
  l.count(&Counts::compositeCalls);
  const auto w = uint64_t{static_cast<uint32_t>(regionWidth)};
  const auto h = uint64_t{static_cast<uint32_t>(regionHeight)};
  if (!l.isLockedBlock(workFrame, uint64_t{rowPitch} * h) ||
      !l.isLockedBlock(preparedMask, w * h)) {
    l.note("HostComposite was not handed the locked work frame and prepared mask");
  } else {
    for (uint64_t y = 0; y < h; ++y) {
      for (uint64_t i = 3 * w; i < rowPitch; ++i) {
        if (workFrame[y * rowPitch + i] != 0) {
          l.note("a work frame row's end was not 0 when handed over");
          y = h;
          break;
        }
      }
    }
  }
  l.compositeSeen = Ledger::CompositeSeen{outputRegion, compositeValue, regionWidth, regionHeight,
                                          rowPitch,     hostMaskSet,    maskValueSet};
  const int32_t answer =
      l.realComposite(outputRegion, workFrame, preparedMask, compositeValue, regionWidth,
                      regionHeight, rowPitch, hostMaskSet, maskValueSet);
  return l.inject.compositeAnswer.value_or(answer);
}

#undef DS_CALLED_BY_MODULE

// The six imports of the module swapped for the wrappers while it lives.
class CountingImports {
 public:
  CountingImports(HMODULE module, Ledger& l) {
    auto patch = [&](void** slot, void* wrapper, const char* what) {
      if (slot == nullptr) {
        missing_ += std::string(" ") + what;
        return static_cast<void*>(nullptr);
      }
      patches_.push_back(std::make_unique<ImportPatch>(slot, wrapper));
      slots_.push_back(slot);
      originals_.push_back(patches_.back()->original());
      return patches_.back()->original();
    };
    auto kernel32 = [&](const char* name, void* wrapper) {
      return patch(findImportSlot(module, "KERNEL32.dll", name), wrapper, name);
    };
    auto lmo32 = [&](uint16_t ordinal, void* wrapper, const char* what) {
      return patch(findImportSlotByOrdinal(module, "LMO32.dll", ordinal), wrapper, what);
    };
    l.realAlloc = reinterpret_cast<GlobalAllocFunction>(
        kernel32("GlobalAlloc", reinterpret_cast<void*>(countingGlobalAlloc)));
    l.realLock = reinterpret_cast<GlobalLockFunction>(
        kernel32("GlobalLock", reinterpret_cast<void*>(countingGlobalLock)));
    l.realUnlock = reinterpret_cast<GlobalUnlockFunction>(
        kernel32("GlobalUnlock", reinterpret_cast<void*>(countingGlobalUnlock)));
    l.realFree = reinterpret_cast<GlobalFreeFunction>(
        kernel32("GlobalFree", reinterpret_cast<void*>(countingGlobalFree)));
    l.realPrepare = reinterpret_cast<PrepareMaskFunction>(
        lmo32(OrdinalHostPrepareMask, reinterpret_cast<void*>(countingPrepareMask), "LMO32#12"));
    l.realComposite = reinterpret_cast<CompositeFunction>(
        lmo32(OrdinalHostComposite, reinterpret_cast<void*>(countingComposite), "LMO32#14"));
    ledger = &l;
  }
  ~CountingImports() {
    patches_.clear();  // every slot back as it was, before the ledger goes
    ledger = nullptr;
  }
  CountingImports(const CountingImports&) = delete;
  CountingImports& operator=(const CountingImports&) = delete;

  // The imports that could not be found, empty when all six are counted.
  const std::string& missing() const { return missing_; }
  const std::vector<void**>& slots() const { return slots_; }
  const std::vector<void*>& originals() const { return originals_; }

 private:
  std::vector<std::unique_ptr<ImportPatch>> patches_;
  std::vector<void**> slots_;
  std::vector<void*> originals_;
  std::string missing_;
};

// ---- Random records --------------------------------------------------------------------------

// One call of lmDLLApplyEffect as a host might make it, fit for frames of a given size.
struct RandomRecord {
  enum class Spoil { None, NullRecord, NullOutput, NullHeader, NullSourceA, NullSourceB, NoRender };
  Spoil spoil = Spoil::None;
  int32_t headerWidth = 0;
  RegionSpec region;
  float progress = 0.5f;
  uint32_t direction = CornerX0Y0, options = 0, maskValue = 0, compositeValue = 0;
  uint32_t hostContext = 0;
};

float randomProgress(std::mt19937& random) {
  static const uint32_t Specials[] = {0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u,
                                      0x40000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u,
                                      0xFFC00001u, 0x3F800001u, 0x80000001u, 0x7F7FFFFFu,
                                      0x00000001u, 0x3F7FFFFFu, 0x3F000000u, 0x3E947AE1u /* 0.29 */,
                                      0x3F333333u /* 0.7 */};
  switch (random() % 8) {
    case 0:
      return floatFromBits(random());  // anything: NaN, infinities, negatives, subnormals
    case 1:
      return floatFromBits(1 + random() % 4096);  // just above 0
    case 2:
      return floatFromBits(0x3F800000u - random() % 4096);  // at or just below 1
    case 3:
      return floatFromBits(Specials[random() % std::size(Specials)]);
    case 4: {
      const uint32_t denominator = 1 + random() % 64;
      return static_cast<float>(random() % (denominator + 1)) / static_cast<float>(denominator);
    }
    default:
      return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
  }
}

// A region inside frames `width` pixels wide and `rows` high, or one of the ways out of them.
RegionSpec randomRegion(std::mt19937& random, int32_t width, int32_t rows, bool validOnly) {
  auto upTo = [&](int64_t most) { return static_cast<int32_t>(random() % (most + 1)); };
  RegionSpec region;
  if (random() % 8 == 0) {
    // Empty, possibly at the frame's far edges.
    region.x = upTo(width);
    region.y = upTo(rows);
    region.width = (random() & 1) ? 0 : upTo(width - region.x);
    region.height = region.width == 0 ? upTo(rows - region.y) : 0;
  } else {
    region.x = upTo(width - 1);
    region.y = upTo(rows - 1);
    region.width = 1 + upTo(width - region.x - 1);
    region.height = 1 + upTo(rows - region.y - 1);
  }
  if (validOnly) return region;
  constexpr int32_t Most = std::numeric_limits<int32_t>::max();
  constexpr int32_t Least = std::numeric_limits<int32_t>::min();
  switch (random() % 32) {
    case 0:
      region.x = (random() & 1) ? Least : -1 - upTo(3);
      break;
    case 1:
      region.y = (random() & 1) ? Least : -1 - upTo(3);
      break;
    case 2:
      region.width = (random() & 1) ? Least : -1 - upTo(3);
      break;
    case 3:
      region.height = (random() & 1) ? Least : -1 - upTo(3);
      break;
    case 4:  // past the right edge
      region.width = width - region.x + 1 + upTo(3);
      break;
    case 5:  // the sum wraps in 32 bits
      region.x = Most - upTo(15);
      region.width = 16 + upTo(Most - 16);
      break;
    case 6:
      region.x = 1 + upTo(width);
      region.width = Most;
      break;
    default:
      break;
  }
  return region;
}

RandomRecord randomRecord(std::mt19937& random, const TestFrames& frames, bool maskedOnly) {
  RandomRecord record;
  const int32_t width = frames.frameWidth();
  // Wide frames draw directly: the reference's border search is too slow for them.
  const bool wide = width > 1000;
  record.headerWidth = width;
  if (!maskedOnly) {
    switch (random() % 32) {
      case 0:  // narrower than the buffers
        record.headerWidth = 1 + static_cast<int32_t>(random() % width);
        break;
      case 1:
        record.headerWidth = -static_cast<int32_t>(random() % 3);
        break;
      case 2:
        record.headerWidth = std::numeric_limits<int32_t>::min();
        break;
      case 3:
        record.spoil = static_cast<RandomRecord::Spoil>(1 + random() % 6);
        break;
      default:
        break;
    }
  }
  const int32_t regionFrameWidth = record.headerWidth > 0 ? record.headerWidth : width;
  record.region = randomRegion(random, regionFrameWidth, frames.frameRows(), maskedOnly);
  record.progress = maskedOnly ? std::uniform_real_distribution<float>(0.0f, 1.0f)(random)
                               : randomProgress(random);
  switch (random() % 4) {
    case 0:
      record.direction = 0x10u << (random() % 4);
      break;  // one corner
    case 1:
      record.direction = random() & ~CornerBits;
      break;  // none
    default:
      record.direction = random();
      break;
  }
  record.options = random();
  switch (random() % 8) {
    case 0:
    case 1:
    case 2:
      record.maskValue = 0;
      break;
    case 3:
      record.maskValue = random();
      break;  // a border wider than any region
    default:
      record.maskValue = 1 + random() % 6;
      break;
  }
  if (maskedOnly) {
    if (record.maskValue == 0) record.options |= 0x10u << (random() % 3);
  } else if (wide || random() % 2 == 0) {
    record.options &= ~OptHostMask;
    record.maskValue = 0;
  }
  record.compositeValue = random();
  record.hostContext = random();
  return record;
}

TransitionCall expectedCall(const TestFrames& frames, const RandomRecord& record) {
  TransitionCall call =
      frames.call(record.region, record.progress, record.direction, record.options);
  call.frameWidth = record.headerWidth;
  call.rowPitch =
      record.headerWidth > 0 ? rowPitchFor(record.headerWidth, PackedBgrBytesPerPixel) : 0;
  call.maskValue = record.maskValue;
  call.compositeValue = record.compositeValue;
  call.hostContext = record.hostContext;
  return call;
}

int32_t applyRecord(ApplyEffectFunction apply, const TestFrames& frames,
                    const RandomRecord& random) {
  using Spoil = RandomRecord::Spoil;
  EffectRecord record(frames);
  record.setHeaderWidth(random.headerWidth);
  record.setRegion(random.region);
  record.setProgress(random.progress);
  record.set(ep::OffsetDirection, random.direction);
  record.set(ep::OffsetOptions, random.options);
  record.set(ep::OffsetMaskValue, random.maskValue);
  record.set(ep::OffsetCompositeValue, random.compositeValue);
  switch (random.spoil) {
    case Spoil::NullRecord:
      return apply(1, nullptr, random.hostContext);
    case Spoil::NoRender:
      return apply(0, record.data(), random.hostContext);
    case Spoil::NullOutput:
      record.set(ep::OffsetOutput, 0);
      break;
    case Spoil::NullHeader:
      record.set(ep::OffsetFrameHeader, 0);
      break;
    case Spoil::NullSourceA:
      record.set(ep::OffsetSourceA, 0);
      break;
    case Spoil::NullSourceB:
      record.set(ep::OffsetSourceB, 0);
      break;
    case Spoil::None:
      break;
  }
  return apply(1, record.data(), random.hostContext);
}

std::string describe(const RandomRecord& r) {
  char text[256];
  std::snprintf(
      text, sizeof text,
      "spoil %d, header width %" PRId32 ", region %" PRId32 ",%" PRId32 " %" PRId32 "x%" PRId32
      ", progress bits 0x%08" PRIX32 ", direction 0x%" PRIX32 ", options 0x%" PRIX32
      ", mask value %" PRIu32 ", composite 0x%" PRIX32,
      static_cast<int>(r.spoil), r.headerWidth, r.region.x, r.region.y, r.region.width,
      r.region.height,
      [&] {
        uint32_t bits;
        std::memcpy(&bits, &r.progress, 4);
        return bits;
      }(),
      r.direction, r.options, r.maskValue, r.compositeValue);
  return text;
}

// ---- Checks of one call ----------------------------------------------------------------------

// What a call must answer and leave in the frames, from the reference alone.
struct Expectation {
  bool masked = false;  // goes through the hand-over
  int32_t answer = 1;
  bool draws = false;  // else the frames stay untouched
};

Expectation expectationOf(const TransitionCall& call, const RandomRecord& record) {
  using Spoil = RandomRecord::Spoil;
  if (record.spoil == Spoil::NoRender) return {false, 1, false};
  if (record.spoil != Spoil::None) return {false, -1, false};
  const ReferenceFrame reference = referenceFrame(call);
  switch (reference.kind) {
    case ReferenceFrame::Kind::Invalid:
      return {false, -1, false};
    case ReferenceFrame::Kind::Empty:
      return {false, 1, false};
    case ReferenceFrame::Kind::Composition:
      return {reference.masked, 1, true};
    default:
      return {false, 1, true};
  }
}

// The global memory of one call: every block obtained was released, each lock undone, nothing
// misused, and the blocks requested are the ones the call needs.
::testing::AssertionResult memoryBalanced(const Ledger& l) {
  if (!l.misuse.empty()) return ::testing::AssertionFailure() << l.misuse.front();
  if (!l.live.empty()) {
    return ::testing::AssertionFailure() << l.live.size() << " blocks left allocated";
  }
  const Counts& c = l.call;
  if (c.frees != c.allocsObtained || c.unlocks != c.locksGranted) {
    return ::testing::AssertionFailure()
           << c.allocsObtained << " blocks obtained, " << c.frees << " freed; " << c.locksGranted
           << " locks, " << c.unlocks << " unlocks";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult handedOverAsExpected(const Ledger& l, const TransitionCall& call,
                                                const Injection& injection, int32_t answer,
                                                const TestFrames& frames) {
  const auto w = static_cast<SIZE_T>(call.regionWidth);
  const auto h = static_cast<SIZE_T>(call.regionHeight);
  const SIZE_T pitch = rowPitchOf(call.frameWidth);
  // The steps reached before the injected failure, in the order of the masked path.
  const std::vector<Ledger::Request> wanted = {{0x42, w * h}, {0x42, w * h}, {0x42, pitch * h}};
  const int failingStep = injection.failAlloc != 0 ? injection.failAlloc : injection.failLock;
  const size_t stepsReached = failingStep != 0 ? static_cast<size_t>(failingStep) : 3;
  if (l.requests != std::vector<Ledger::Request>(wanted.begin(), wanted.begin() + stepsReached)) {
    return ::testing::AssertionFailure() << l.requests.size() << " blocks requested, not "
                                         << stepsReached << " of w x h, w x h, pitch x h bytes";
  }
  const uint64_t wantedLocks = injection.failAlloc != 0 ? stepsReached - 1 : stepsReached;
  if (l.call.lockCalls != wantedLocks) {
    return ::testing::AssertionFailure()
           << l.call.lockCalls << " locks, " << wantedLocks << " expected";
  }
  if (failingStep != 0) {
    if (answer != -1) return ::testing::AssertionFailure() << "answered " << answer;
    if (l.call.prepareCalls + l.call.compositeCalls != 0) {
      return ::testing::AssertionFailure() << "the host library was called";
    }
    return frames.untouched();
  }
  if (l.call.prepareCalls != 1 || !l.prepareSeen) {
    return ::testing::AssertionFailure() << l.call.prepareCalls << " calls of HostPrepareMask";
  }
  const Ledger::PrepareSeen& prepare = *l.prepareSeen;
  if (prepare.regionWidth != call.regionWidth || prepare.regionHeight != call.regionHeight ||
      prepare.maskValue != call.maskValue || prepare.options != call.options ||
      prepare.hostContext != call.hostContext) {
    return ::testing::AssertionFailure() << "HostPrepareMask's arguments";
  }
  if (prepare.coverage != referenceFrame(call).coverage) {
    return ::testing::AssertionFailure() << "the coverage mask differs from the reference";
  }
  if (injection.prepareAnswer.value_or(0) < 0) {
    if (answer != -1) return ::testing::AssertionFailure() << "answered " << answer;
    if (l.call.compositeCalls != 0) return ::testing::AssertionFailure() << "HostComposite called";
    return frames.untouched();
  }
  if (l.call.compositeCalls != 1 || !l.compositeSeen) {
    return ::testing::AssertionFailure() << l.call.compositeCalls << " calls of HostComposite";
  }
  const Ledger::CompositeSeen& composite = *l.compositeSeen;
  const size_t regionOffset =
      static_cast<size_t>(call.regionY) * pitch + 3 * static_cast<size_t>(call.regionX);
  if (composite.outputRegion != frames.output() + regionOffset ||
      composite.compositeValue != call.compositeValue ||
      composite.regionWidth != call.regionWidth || composite.regionHeight != call.regionHeight ||
      composite.rowPitch != pitch ||
      composite.hostMaskSet != ((call.options & OptHostMask) != 0 ? 1 : 0) ||
      composite.maskValueSet != (call.maskValue != 0 ? 1 : 0)) {
    return ::testing::AssertionFailure() << "HostComposite's arguments";
  }
  if (answer != 1) return ::testing::AssertionFailure() << "answered " << answer;
  return frames.matchesReference(call);
}

// ---- The module, loaded from its file --------------------------------------------------------

class ModuleReliabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA(modulePath().c_str());
    ASSERT_NE(module, nullptr) << modulePath() << ": error " << GetLastError();
    apply = exportAt<ApplyEffectFunction>(module, "lmDLLApplyEffect");
    ASSERT_NE(apply, nullptr);
  }
  void TearDown() override {
    if (module != nullptr) {
      EXPECT_TRUE(FreeLibrary(module));
    }
  }

  HMODULE module = nullptr;
  ApplyEffectFunction apply = nullptr;
};

std::unique_ptr<TestFrames> randomFrames(std::mt19937& random) {
  const auto placement =
      (random() & 1) ? GuardedBuffer::Placement::FlushStart : GuardedBuffer::Placement::FlushEnd;
  if (random() % 64 == 0) {
    // Pitches of 65,536 bytes and more, which a 16-bit row address would fold.
    static const int32_t WideWidths[] = {21845, 21846, 30000};
    return std::make_unique<TestFrames>(
        WideWidths[random() % 3], static_cast<int32_t>(2 + random() % 2), random(), placement);
  }
  return std::make_unique<TestFrames>(static_cast<int32_t>(1 + random() % 48),
                                      static_cast<int32_t>(1 + random() % 16), random(), placement);
}

// Random records of every kind against the reference, in guard-paged frames, with the module's
// global memory counted: a long run is DS_MODULE_RANDOM_ROUNDS rounds (DS_MODULE_RANDOM_SEED
// picks another sequence).
TEST_F(ModuleReliabilityTest, RandomRecordsMatchTheCoreAndReleaseEveryBlock) {
  const uint64_t rounds = settingFromEnvironment("DS_MODULE_RANDOM_ROUNDS", 100000);
  const auto seed = static_cast<uint32_t>(settingFromEnvironment("DS_MODULE_RANDOM_SEED", 6));
  std::mt19937 random(seed);
  Ledger l;
  CountingImports counting(module, l);
  ASSERT_EQ(counting.missing(), "");

  uint64_t refused = 0, nothingDrawn = 0, direct = 0, masked = 0;
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<TestFrames> frames;
  for (uint64_t round = 0; round < rounds; ++round) {
    // A few calls on each set of frames: making them costs more than a call.
    if (round % 4 == 0) frames = randomFrames(random);
    frames->resetOutput();
    const RandomRecord record = randomRecord(random, *frames, false);
    const TransitionCall call = expectedCall(*frames, record);
    const Expectation expected = expectationOf(call, record);
    l.beginCall(Injection{});
    const int32_t answer = applyRecord(apply, *frames, record);
    SCOPED_TRACE(::testing::Message()
                 << "seed " << seed << " round " << round << ": frame " << frames->frameWidth()
                 << "x" << frames->frameRows() << ", " << describe(record));
    ASSERT_EQ(answer, expected.answer);
    ASSERT_TRUE(expected.draws ? frames->matchesReference(call) : frames->untouched());
    ASSERT_TRUE(memoryBalanced(l));
    if (expected.masked) {
      ASSERT_TRUE(handedOverAsExpected(l, call, Injection{}, answer, *frames));
    } else {
      ASSERT_EQ(l.call.allocCalls + l.call.prepareCalls + l.call.compositeCalls, 0u);
    }
    (expected.answer < 0 ? refused
     : !expected.draws   ? nothingDrawn
     : expected.masked   ? masked
                         : direct)++;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%" PRIu64 " random records (seed %" PRIu32 ") in %.1f s: %" PRIu64
              " refused, %" PRIu64 " drew nothing, %" PRIu64 " direct, %" PRIu64
              " masked; global memory: %" PRIu64 " blocks obtained, %" PRIu64 " freed, %" PRIu64
              " locks, %" PRIu64 " unlocks\n",
              rounds, seed, seconds, refused, nothingDrawn, direct, masked, l.total.allocsObtained,
              l.total.frees, l.total.locksGranted, l.total.unlocks);
  EXPECT_TRUE(l.live.empty());
}

// Every way the masked path can fail, and the ways it must not, against the real module: each
// one answers as it must, leaves the output as it must, and leaves no block allocated or locked.
TEST_F(ModuleReliabilityTest, MaskedCallsReleaseEveryBlockWhateverFails) {
  const Injection injections[] = {
      {},
      {"coverageMask not obtained", 1, 0},
      {"coverageMask not locked", 0, 1},
      {"preparedMask not obtained", 2, 0},
      {"preparedMask not locked", 0, 2},
      {"workFrame not obtained", 3, 0},
      {"workFrame not locked", 0, 3},
      {"HostPrepareMask answers -1", 0, 0, -1},
      {"HostPrepareMask answers INT32_MIN", 0, 0, std::numeric_limits<int32_t>::min()},
      {"HostPrepareMask answers 0", 0, 0, 0},
      {"HostPrepareMask answers INT32_MAX", 0, 0, std::numeric_limits<int32_t>::max()},
      {"HostComposite answers -1, which is ignored", 0, 0, std::nullopt, -1},
  };
  constexpr int CallsPerInjection = 1000;
  std::mt19937 random(14);
  Ledger l;
  auto counting = std::make_unique<CountingImports>(module, l);
  ASSERT_EQ(counting->missing(), "");

  std::unique_ptr<TestFrames> frames;
  uint64_t calls = 0;
  for (int round = 0; round < CallsPerInjection; ++round) {
    frames = std::make_unique<TestFrames>(static_cast<int32_t>(1 + random() % 32),
                                          static_cast<int32_t>(1 + random() % 12), random());
    for (const Injection& injection : injections) {
      frames->resetOutput();
      const RandomRecord record = randomRecord(random, *frames, true);
      const TransitionCall call = expectedCall(*frames, record);
      const Expectation expected = expectationOf(call, record);
      l.beginCall(injection);
      const int32_t answer = applyRecord(apply, *frames, record);
      ++calls;
      SCOPED_TRACE(::testing::Message()
                   << injection.name << ", round " << round << ": frame " << frames->frameWidth()
                   << "x" << frames->frameRows() << ", " << describe(record));
      ASSERT_TRUE(memoryBalanced(l));
      if (expected.masked) {
        ASSERT_TRUE(handedOverAsExpected(l, call, injection, answer, *frames));
      } else {
        // An empty region or an end point: nothing requested, a zero-byte block least of all.
        ASSERT_EQ(answer, expected.answer);
        ASSERT_TRUE(expected.draws ? frames->matchesReference(call) : frames->untouched());
        ASSERT_EQ(l.call.allocCalls + l.call.prepareCalls + l.call.compositeCalls, 0u);
      }
    }
  }
  const Counts& t = l.total;
  std::printf("%" PRIu64 " masked calls: %" PRIu64 " GlobalAlloc (%" PRIu64 " refused), %" PRIu64
              " GlobalLock (%" PRIu64 " refused), %" PRIu64 " GlobalUnlock, %" PRIu64
              " GlobalFree, %" PRIu64 " HostPrepareMask, %" PRIu64
              " HostComposite; %zu blocks "
              "left\n",
              calls, t.allocCalls, t.allocsRefused, t.lockCalls, t.locksRefused, t.unlocks, t.frees,
              t.prepareCalls, t.compositeCalls, l.live.size());
  EXPECT_EQ(t.allocsObtained, t.frees);
  EXPECT_EQ(t.locksGranted, t.unlocks);
  EXPECT_TRUE(l.live.empty());
  EXPECT_TRUE(l.misuse.empty());

  // The table holds the DLLs' routines again, and the module calls them past the wrappers.
  const std::vector<void**> slots = counting->slots();
  const std::vector<void*> originals = counting->originals();
  counting.reset();
  for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(*slots[i], originals[i]) << "slot " << i;
  const Counts before = l.total;
  frames->resetOutput();
  RandomRecord record = randomRecord(random, *frames, true);
  record.region = RegionSpec{0, 0, frames->frameWidth(), frames->frameRows()};
  EXPECT_EQ(applyRecord(apply, *frames, record), 1);
  EXPECT_TRUE(frames->matchesReference(expectedCall(*frames, record)));
  EXPECT_EQ(l.total.allocCalls, before.allocCalls);
}

}  // namespace
}  // namespace ds::test
