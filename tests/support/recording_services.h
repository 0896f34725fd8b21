// Stand-ins for the masked path's services that write down what happens to them. Blocks live in
// guarded buffers, so a write past a block's end faults; any allocation or lock can be made to
// fail; the host snapshots what it is handed and answers as it is told.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/masked_output.h"
#include "tests/support/guarded_buffer.h"

namespace ds::test {

class RecordingMemory final : public GlobalMemory {
 public:
  struct Block {
    uint32_t flags = 0;
    uint32_t sizeBytes = 0;
    std::unique_ptr<GuardedBuffer> bytes;
    int lockCount = 0;
    bool freed = false;
    std::vector<uint8_t> bytesWhenFreed;
  };

  // Numbers count from 1 in the order of the calls; 0 fails nothing.
  int failAlloc = 0;
  int failLock = 0;

  // "alloc N", "alloc failed", "lock N", "lock N failed", "unlock N", "free N", where N numbers
  // the blocks in the order they were handed out, and whatever the host notes; misuse is
  // written down too ("unlock N (not locked)", "free N (already freed)", "... unknown handle").
  const std::vector<std::string>& events() const { return events_; }
  void note(std::string event) { events_.push_back(std::move(event)); }

  // Every request, the refused ones included: {flags, size}.
  struct Request {
    uint32_t flags;
    uint32_t sizeBytes;
    friend bool operator==(const Request&, const Request&) = default;
  };
  const std::vector<Request>& requests() const { return requests_; }

  int blockCount() const { return static_cast<int>(blocks_.size()); }
  const Block& block(int number) const { return *blocks_.at(number - 1); }
  // The number of the locked block whose first byte is `address`; 0 if there is none.
  int lockedBlockAt(const void* address) const;
  bool everythingReleased() const;

  platform::GlobalHandle alloc(uint32_t flags, uint32_t sizeBytes) override;
  void* lock(platform::GlobalHandle handle) override;
  void unlock(platform::GlobalHandle handle) override;
  void free(platform::GlobalHandle handle) override;

 private:
  int numberOf(platform::GlobalHandle handle) const;

  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<std::string> events_;
  std::vector<Request> requests_;
  int allocCalls_ = 0;
  int lockCalls_ = 0;
};

class RecordingHost final : public HostLibrary {
 public:
  explicit RecordingHost(RecordingMemory& memory) : memory_(memory) {}

  int32_t prepareAnswer = 0;
  int32_t compositeAnswer = 0;

  // Addresses are given as block numbers of the recording memory (0: not a locked block).
  struct PrepareCall {
    int coverageBlock, preparedBlock;
    int32_t regionWidth, regionHeight;
    uint32_t maskValue, options, hostContext;
    std::vector<uint8_t> coverage, prepared;  // the blocks' whole contents at the call
  };
  struct CompositeCall {
    uint8_t* outputRegion;
    int workBlock, preparedBlock;
    uint32_t compositeValue;
    int32_t regionWidth, regionHeight;
    uint32_t rowPitch;
    int32_t hostMaskSet, maskValueSet;
    std::vector<uint8_t> workFrame, prepared;
  };
  std::vector<PrepareCall> prepareCalls;
  std::vector<CompositeCall> compositeCalls;

  int32_t prepareMask(const uint8_t* coverageMask, uint8_t* preparedMask, int32_t regionWidth,
                      int32_t regionHeight, uint32_t maskValue, uint32_t options,
                      uint32_t hostContext) override;
  int32_t composite(uint8_t* outputRegion, const uint8_t* workFrame, const uint8_t* preparedMask,
                    uint32_t compositeValue, int32_t regionWidth, int32_t regionHeight,
                    uint32_t rowPitch, int32_t hostMaskSet, int32_t maskValueSet) override;

 private:
  std::vector<uint8_t> contentsAt(const void* address) const;

  RecordingMemory& memory_;
};

}  // namespace ds::test
