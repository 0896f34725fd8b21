// Streaming stores with AVX2. This file alone among the row stores is built with -mavx2 and its
// routine runs only where the processor has AVX2; it uses no inline code but the intrinsics' (no
// std::min), so that no copy built for AVX2 can stand in for the plain target's.
#include "render/row_stores_avx2.h"

#include <immintrin.h>

#include <cstring>

namespace ds {
namespace {

inline void streamBlock(uint8_t* to, const uint8_t* from) {
  _mm256_stream_si256(reinterpret_cast<__m256i*>(to),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
}

}  // namespace

// Four blocks (two cache lines) at a time where there are as many.
void avx2StreamRow(uint8_t* to, const uint8_t* from, size_t bytes) {
  const size_t toBoundary = -reinterpret_cast<uintptr_t>(to) & 31;
  const size_t head = bytes < toBoundary ? bytes : toBoundary;
  std::memcpy(to, from, head);
  to += head;
  from += head;
  bytes -= head;
  for (; bytes >= 128; bytes -= 128, to += 128, from += 128) {
    streamBlock(to, from);
    streamBlock(to + 32, from + 32);
    streamBlock(to + 64, from + 64);
    streamBlock(to + 96, from + 96);
  }
  for (; bytes >= 32; bytes -= 32, to += 32, from += 32) streamBlock(to, from);
  std::memcpy(to, from, bytes);
}

}  // namespace ds
