#include "render/row_stores.h"

#include <algorithm>
#include <cstring>

// Streaming stores need SSE2, which the module's plain i686 target does not assume.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define DS_STREAMING_STORES 1
#include <emmintrin.h>
#define DS_TARGET_SSE2 __attribute__((target("sse2")))
#else
#define DS_STREAMING_STORES 0
#endif

namespace ds {
namespace {

#if DS_STREAMING_STORES
DS_TARGET_SSE2 inline void streamBlock(uint8_t* to, const uint8_t* from) {
  _mm_stream_si128(reinterpret_cast<__m128i*>(to),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

// Ordinary stores up to the first 16-byte boundary of the destination and after the last one;
// whole aligned 16-byte blocks in between, four at a time where there are as many.
DS_TARGET_SSE2 void streamRow(uint8_t* to, const uint8_t* from, size_t bytes) {
  const size_t head = std::min<size_t>(bytes, -reinterpret_cast<uintptr_t>(to) & 15);
  std::memcpy(to, from, head);
  to += head;
  from += head;
  bytes -= head;
  for (; bytes >= 64; bytes -= 64, to += 64, from += 64) {
    streamBlock(to, from);
    streamBlock(to + 16, from + 16);
    streamBlock(to + 32, from + 32);
    streamBlock(to + 48, from + 48);
  }
  for (; bytes >= 16; bytes -= 16, to += 16, from += 16) streamBlock(to, from);
  std::memcpy(to, from, bytes);
}

DS_TARGET_SSE2 void fence() { _mm_sfence(); }
#endif

}  // namespace

bool streamingStoresAvailable() {
#if DS_STREAMING_STORES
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
#if DS_STREAMING_STORES
  if (stores == RowStores::Streaming) {
    streamRow(to, from, bytes);
    return;
  }
#endif
  std::memcpy(to, from, bytes);
}

void finishRowStores(RowStores stores) {
#if DS_STREAMING_STORES
  if (stores == RowStores::Streaming) fence();
#else
  (void)stores;
#endif
}

}  // namespace ds
