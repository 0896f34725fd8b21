#include "tests/support/recording_services.h"

namespace ds::test {
namespace {

platform::GlobalHandle handleOf(RecordingMemory::Block* block) {
  return reinterpret_cast<platform::GlobalHandle>(block);
}

}  // namespace

int RecordingMemory::numberOf(platform::GlobalHandle handle) const {
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (handleOf(blocks_[i].get()) == handle) return static_cast<int>(i + 1);
  }
  return 0;
}

int RecordingMemory::lockedBlockAt(const void* address) const {
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const Block& block = *blocks_[i];
    if (block.lockCount > 0 && !block.freed && block.bytes->data() == address) {
      return static_cast<int>(i + 1);
    }
  }
  return 0;
}

bool RecordingMemory::everythingReleased() const {
  for (const auto& block : blocks_) {
    if (!block->freed || block->lockCount != 0) return false;
  }
  return true;
}

platform::GlobalHandle RecordingMemory::alloc(uint32_t flags, uint32_t sizeBytes) {
  requests_.push_back({flags, sizeBytes});
  if (++allocCalls_ == failAlloc) {
    note("alloc failed");
    return nullptr;
  }
  auto block = std::make_unique<Block>();
  block->flags = flags;
  block->sizeBytes = sizeBytes;
  block->bytes = std::make_unique<GuardedBuffer>(sizeBytes);
  // Fresh mappings are zero; make a block that was not asked for zeros show it.
  if ((flags & platform::GmemZeroInit) == 0) {
    for (size_t i = 0; i < sizeBytes; ++i) block->bytes->data()[i] = 0xCD;
  }
  blocks_.push_back(std::move(block));
  note("alloc " + std::to_string(blocks_.size()));
  return handleOf(blocks_.back().get());
}

void* RecordingMemory::lock(platform::GlobalHandle handle) {
  const int number = numberOf(handle);
  if (number == 0 || blocks_[number - 1]->freed) {
    note("lock of an unknown handle");
    return nullptr;
  }
  Block& block = *blocks_[number - 1];
  // Like the system, a zero-byte block is never locked.
  if (++lockCalls_ == failLock || block.sizeBytes == 0) {
    note("lock " + std::to_string(number) + " failed");
    return nullptr;
  }
  ++block.lockCount;
  note("lock " + std::to_string(number));
  return block.bytes->data();
}

void RecordingMemory::unlock(platform::GlobalHandle handle) {
  const int number = numberOf(handle);
  if (number == 0) {
    note("unlock of an unknown handle");
    return;
  }
  Block& block = *blocks_[number - 1];
  if (block.lockCount == 0 || block.freed) {
    note("unlock " + std::to_string(number) + " (not locked)");
    return;
  }
  --block.lockCount;
  note("unlock " + std::to_string(number));
}

void RecordingMemory::free(platform::GlobalHandle handle) {
  const int number = numberOf(handle);
  if (number == 0) {
    note("free of an unknown handle");
    return;
  }
  Block& block = *blocks_[number - 1];
  if (block.freed) {
    note("free " + std::to_string(number) + " (already freed)");
    return;
  }
  block.bytesWhenFreed.assign(block.bytes->data(), block.bytes->data() + block.sizeBytes);
  block.freed = true;
  note("free " + std::to_string(number));
}

std::vector<uint8_t> RecordingHost::contentsAt(const void* address) const {
  const int number = memory_.lockedBlockAt(address);
  if (number == 0) return {};
  const RecordingMemory::Block& block = memory_.block(number);
  return {block.bytes->data(), block.bytes->data() + block.sizeBytes};
}

int32_t RecordingHost::prepareMask(const uint8_t* coverageMask, uint8_t* preparedMask,
                                   int32_t regionWidth, int32_t regionHeight, uint32_t maskValue,
                                   uint32_t options, uint32_t hostContext) {
  memory_.note("HostPrepareMask");
  prepareCalls.push_back({memory_.lockedBlockAt(coverageMask), memory_.lockedBlockAt(preparedMask),
                          regionWidth, regionHeight, maskValue, options, hostContext,
                          contentsAt(coverageMask), contentsAt(preparedMask)});
  return prepareAnswer;
}

int32_t RecordingHost::composite(uint8_t* outputRegion, const uint8_t* workFrame,
                                 const uint8_t* preparedMask, uint32_t compositeValue,
                                 int32_t regionWidth, int32_t regionHeight, uint32_t rowPitch,
                                 int32_t hostMaskSet, int32_t maskValueSet) {
  memory_.note("HostComposite");
  compositeCalls.push_back({outputRegion, memory_.lockedBlockAt(workFrame),
                            memory_.lockedBlockAt(preparedMask), compositeValue, regionWidth,
                            regionHeight, rowPitch, hostMaskSet, maskValueSet,
                            contentsAt(workFrame), contentsAt(preparedMask)});
  return compositeAnswer;
}

}  // namespace ds::test
