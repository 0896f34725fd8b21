/*
 * Replacement routines for six imports of the module under test, plus the code that installs them
 * and judges the result. A wrapper finds the current Ledger through one file-level pointer, counts
 * the call and compares its arguments with the blocks the ledger holds as live. Calls it accepts
 * go on to the routine the import slot held before. CountingImports must therefore exist before
 * the module makes a call that is to be counted, and beginCall must precede each call so that
 * injected failures count from 1. Afterwards memoryBalanced reads what the wrappers left in the
 * ledger.
 */
#include "tests/support/allocation_ledger.h"

#include <utility>

namespace ds::test {
namespace {

// The ledger of the CountingImports alive, if any.
Ledger* ledger = nullptr;

// The module is built to accept a 4-byte aligned stack and may call out with one.
#define DS_CALLED_BY_MODULE __attribute__((force_align_arg_pointer))

DS_CALLED_BY_MODULE HGLOBAL WINAPI countingGlobalAlloc(UINT flags, SIZE_T bytes) {
  Ledger& l = *ledger;
  l.count(&Counts::allocCalls);
  l.requests.push_back({flags, bytes});
  // The call was counted above, so the counter is at least 1 and a failAlloc of 0 never matches.
  // With failAlloc 2 the first request passes, the second is refused and the third passes again.
  if (l.call.allocCalls == static_cast<uint64_t>(l.inject.failAlloc)) {
    l.count(&Counts::allocsRefused);
    return nullptr;
  }
  HGLOBAL handle = l.realAlloc(flags, bytes);
  if (handle == nullptr) {
    l.note("GlobalAlloc of " + std::to_string(bytes) + " bytes failed");
    return nullptr;
  }
  // emplace leaves an existing entry as it was, so a repeated handle keeps its old size and lock
  // count and shows up as misuse.
  if (!l.live.emplace(handle, Ledger::Block{bytes}).second) {
    l.note("GlobalAlloc handed out a live handle");
  }
  // The system may reuse a handle value after a free. Dropping it here keeps `live` and `freed`
  // disjoint.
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
  // lockCalls also counts calls on bad handles, which have returned by now. If the step picked by
  // failLock has a bad handle, it is noted as misuse and not counted as refused.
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
  // Locks nest, so they are counted rather than flagged. isLockedBlock needs both this count above
  // 0 and the address stored next, which stays in the entry after the last unlock.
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
  // GlobalUnlock answers 0 both when the last lock goes and when it fails, so a 0 is handed back
  // without a note.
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
    // GlobalFree reports failure by returning the handle it was given, and success by returning
    // null.
    return handle;
  }
  if (block->second.locks != 0) l.note("GlobalFree of a block still locked");
  // Erasing invalidates `block`, so its lock count has to be read before this.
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
  // Widening before the product keeps it from wrapping: 65536 x 65536 gives 4294967296, not 0. A
  // negative side becomes a huge count, -1 x 1 giving 4294967295.
  const uint64_t maskBytes =
      uint64_t{static_cast<uint32_t>(regionWidth)} * static_cast<uint32_t>(regionHeight);
  // isLockedBlock demands the exact size, which is what bounds the reads below. If either block
  // fails, `coverage` stays empty and the call still goes on to the host.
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
  // The host routine runs even when an answer is injected, so its effects on preparedMask happen
  // and only the returned number is replaced.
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
      // Pixels take 3 bytes, so a row 7 wide at pitch 24 is checked at bytes 21, 22 and 23. A
      // pitch of exactly 3 * w leaves nothing to check.
      for (uint64_t i = 3 * w; i < rowPitch; ++i) {
        if (workFrame[y * rowPitch + i] != 0) {
          l.note("a work frame row's end was not 0 when handed over");
          // Setting y to h ends the outer loop too, so one call adds at most one such note.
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

}  // namespace

::testing::AssertionResult memoryBalanced(const Ledger& l) {
  // beginCall does not clear `misuse` or `live`, so trouble left by an earlier call still fails
  // here.
  if (!l.misuse.empty()) return ::testing::AssertionFailure() << l.misuse.front();
  if (!l.live.empty()) {
    return ::testing::AssertionFailure() << l.live.size() << " blocks left allocated";
  }
  const Counts& c = l.call;
  // These counts start over at beginCall. A block obtained before it and freed after it gives 0
  // obtained against 1 freed, and fails although nothing is left live.
  if (c.frees != c.allocsObtained || c.unlocks != c.locksGranted) {
    return ::testing::AssertionFailure()
           << c.allocsObtained << " blocks obtained, " << c.frees << " freed; " << c.locksGranted
           << " locks, " << c.unlocks << " unlocks";
  }
  return ::testing::AssertionSuccess();
}

// The wrappers read `ledger` unchecked, and it is set last, so the module must not run during
// construction. There is one such pointer: only one CountingImports may be alive at a time, and
// `l` must outlive it.
CountingImports::CountingImports(HMODULE module, Ledger& l) {
  // A slot not found gets no wrapper, so the null returned for its real routine is never called
  // through. Its name joins missing_ after a space, as in " GlobalLock LMO32#12".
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
  // An import by ordinal carries no name, so `what` serves only the text of missing_.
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

CountingImports::~CountingImports() {
  patches_.clear();  // every slot back as it was, before the ledger goes
  ledger = nullptr;
}

}  // namespace ds::test
