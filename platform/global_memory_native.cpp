// Global memory for builds without Windows: a handle is a small record of our own that owns the
// block. Blocks never move, so an address stays good until the block is freed, which is more
// than the contract promises and all that callers may count on.
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/global_memory.h"

namespace ds::platform {

struct GlobalBlock {
  uint32_t sizeBytes;
  uint32_t lockCount;
  void* bytes;  // null for a zero-byte block
};

namespace {

// Without GmemZeroInit the system gives whatever was there; a visible pattern makes code that
// forgets the flag fail here as it would there.
constexpr uint8_t UninitialisedByte = 0xCD;

}  // namespace

GlobalHandle globalAlloc(uint32_t flags, uint32_t sizeBytes) {
  auto* block = new (std::nothrow) GlobalBlock{sizeBytes, 0, nullptr};
  if (block == nullptr) return nullptr;
  if (sizeBytes > 0) {
    block->bytes = std::calloc(sizeBytes, 1);
    if (block->bytes == nullptr) {
      delete block;
      return nullptr;
    }
    if ((flags & GmemZeroInit) == 0) std::memset(block->bytes, UninitialisedByte, sizeBytes);
  }
  return block;
}

void* globalLock(GlobalHandle handle) {
  // The system refuses to lock a zero-byte movable block: it has been discarded from the start.
  if (handle == nullptr || handle->bytes == nullptr) return nullptr;
  ++handle->lockCount;
  return handle->bytes;
}

void globalUnlock(GlobalHandle handle) {
  if (handle != nullptr && handle->lockCount > 0) --handle->lockCount;
}

void globalFree(GlobalHandle handle) {
  if (handle == nullptr) return;
  std::free(handle->bytes);
  delete handle;
}

}  // namespace ds::platform
