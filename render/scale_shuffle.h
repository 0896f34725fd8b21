// The one-vector byte shuffle of both shuffle kernels and their row of 16-byte pixels, for their
// files only: each compiles its own copy, with its own instruction set, in an anonymous namespace,
// so that no copy is shared between files built with different instructions.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "render/scale_gather.h"

namespace ds::gather {
namespace {

// Picks one 16-byte vector from the window of one or two 16-byte loads at `window` by the 16
// indices at `shuffle`, and stores it at `out`. Loads, not shuffles, bound the kernels, so a
// window of two loads takes one table of indices (0 to 31) from which the shuffle of each half
// is derived: index + 0x70, saturated, keeps 0 to 15 and zeroes the rest; index - 16 keeps 16 to
// 31 and zeroes (wraps below 0) the rest.
template <uint32_t LoadsPerVector>
inline void shuffleVector(const uint8_t* window, const uint8_t* shuffle, uint8_t* out) {
  const auto* windowBytes = reinterpret_cast<const __m128i*>(window);
  const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle));
  __m128i bytes;
  if constexpr (LoadsPerVector == 1) {
    bytes = _mm_shuffle_epi8(_mm_loadu_si128(windowBytes), order);
  } else {
    bytes = _mm_or_si128(
        _mm_shuffle_epi8(_mm_loadu_si128(windowBytes), _mm_adds_epu8(order, _mm_set1_epi8(0x70))),
        _mm_shuffle_epi8(_mm_loadu_si128(windowBytes + 1), _mm_sub_epi8(order, _mm_set1_epi8(16))));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

// 16-byte pixels, one unaligned vector load and store each, four per step.
inline void vectorPixelRow(const uint8_t* sourceRow, uint8_t* destination,
                           const ColumnStrip& strip) {
  const uint32_t* offset = strip.sourceOffset;
  const uint32_t* const stop = offset + strip.count;
  auto* out = reinterpret_cast<__m128i*>(destination);
  auto pixelAt = [sourceRow](uint32_t from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(sourceRow + from));
  };
  for (; stop - offset >= 4; offset += 4, out += 4) {
    _mm_storeu_si128(out, pixelAt(offset[0]));
    _mm_storeu_si128(out + 1, pixelAt(offset[1]));
    _mm_storeu_si128(out + 2, pixelAt(offset[2]));
    _mm_storeu_si128(out + 3, pixelAt(offset[3]));
  }
  for (; offset != stop; ++offset, ++out) _mm_storeu_si128(out, pixelAt(*offset));
}

}  // namespace
}  // namespace ds::gather
