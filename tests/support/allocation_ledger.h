// What the module asks of global memory and of the host library, counted: wrappers swapped into
// its import address table (support/import_table) for GlobalAlloc, GlobalLock, GlobalUnlock,
// GlobalFree and LMO32.dll's ordinals 12 and 14 write every call into a ledger, check what they
// are handed, and make any allocation, lock or host answer fail on demand. Windows only.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "interface/ds_abi.h"
#include "tests/support/import_table.h"

namespace ds::test {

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

inline constexpr uint16_t OrdinalHostPrepareMask = 12;
inline constexpr uint16_t OrdinalHostComposite = 14;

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

// Written by the wrappers, read by the tests. One test at a time, on one thread.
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

// The global memory of one call: every block obtained was released, each lock undone, nothing
// misused.
::testing::AssertionResult memoryBalanced(const Ledger& ledger);

// The six imports of the module swapped for the wrappers while it lives: they count into
// `ledger` and call on to the routines the slots held.
class CountingImports {
 public:
  CountingImports(HMODULE module, Ledger& ledger);
  ~CountingImports();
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

}  // namespace ds::test
