// Windows global memory as the masked path uses it: the system's GlobalAlloc, GlobalLock,
// GlobalUnlock and GlobalFree on Windows, a small layer of our own with the same contract
// elsewhere.
#pragma once

#include <cstdint>

namespace ds::platform {

// An HGLOBAL on Windows; opaque everywhere. Null is "no block".
struct GlobalBlock;
using GlobalHandle = GlobalBlock*;

inline constexpr uint32_t GmemMoveable = 0x0002;
inline constexpr uint32_t GmemZeroInit = 0x0040;

// A handle to a new block of `sizeBytes` bytes, or null when it cannot be had. With GmemZeroInit
// every byte is 0. A zero-byte block is handed out but can never be locked.
GlobalHandle globalAlloc(uint32_t flags, uint32_t sizeBytes);

// The block's address, valid until it is unlocked as often as it was locked; null for a null
// handle, a zero-byte block, or a block that cannot be locked.
void* globalLock(GlobalHandle handle);

void globalUnlock(GlobalHandle handle);

// Releases the block; its handle and any address it gave are dead afterwards.
void globalFree(GlobalHandle handle);

}  // namespace ds::platform
