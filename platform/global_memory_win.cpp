// The system's global memory, imported from KERNEL32. The answers of GlobalUnlock and GlobalFree
// tell nothing the masked path acts on.
#include <windows.h>

#include "platform/global_memory.h"

namespace ds::platform {

static_assert(GmemMoveable == GMEM_MOVEABLE && GmemZeroInit == GMEM_ZEROINIT);

GlobalHandle globalAlloc(uint32_t flags, uint32_t sizeBytes) {
  return static_cast<GlobalHandle>(GlobalAlloc(flags, sizeBytes));
}

void* globalLock(GlobalHandle handle) { return GlobalLock(handle); }

void globalUnlock(GlobalHandle handle) { GlobalUnlock(handle); }

void globalFree(GlobalHandle handle) { GlobalFree(handle); }

}  // namespace ds::platform
