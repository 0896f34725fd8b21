// Streaming stores with SSE2. This file alone is built with -msse2 and its routines run only
// where the processor has SSE2; it uses no inline code but the intrinsics' (no std::min), so
// that no copy built for SSE2 can stand in for the plain target's.
#include "render/row_stores_sse2.h"

#include <emmintrin.h>

#include <cstring>

namespace ds {
namespace {

inline void streamBlock(uint8_t* to, const uint8_t* from) {
  _mm_stream_si128(reinterpret_cast<__m128i*>(to),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

}  // namespace

// Four blocks at a time where there are as many.
void sse2StreamRow(uint8_t* to, const uint8_t* from, size_t bytes) {
  const size_t toBoundary = -reinterpret_cast<uintptr_t>(to) & 15;
  const size_t head = bytes < toBoundary ? bytes : toBoundary;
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

void sse2StoreFence() { _mm_sfence(); }

}  // namespace ds
