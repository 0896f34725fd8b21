#include "render/row_stores.h"

#include <cstring>

#ifdef DS_HAVE_X86_KERNELS
#include "render/row_stores_sse2.h"
#endif

namespace ds {

bool streamingStoresAvailable() {
#ifdef DS_HAVE_X86_KERNELS
  // Asked anew on every call, like the scaler's kernels: no state survives a call.
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2") != 0;
#else
  return false;
#endif
}

RowStores rowStoresFor(uint64_t outputBytes) {
  return outputBytes > StreamingThresholdBytes && streamingStoresAvailable() ? RowStores::Streaming
                                                                             : RowStores::Cached;
}

void writeRow(RowStores stores, uint8_t* to, const uint8_t* from, size_t bytes) {
#ifdef DS_HAVE_X86_KERNELS
  if (stores == RowStores::Streaming) {
    sse2StreamRow(to, from, bytes);
    return;
  }
#endif
  std::memcpy(to, from, bytes);
}

void finishRowStores(RowStores stores) {
#ifdef DS_HAVE_X86_KERNELS
  if (stores == RowStores::Streaming) sse2StoreFence();
#else
  (void)stores;
#endif
}

}  // namespace ds
