// The one-vector byte shuffle of both shuffle kernels and their row of 16-byte pixels, for their
// files only: each compiles its own copy, with its own instruction set, in an anonymous namespace,
// so that no copy is shared between files built with different instructions.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "render/scale_gather.h"

namespace ds::gather {
namespace {

// Stores one 16-byte vector: streamed where asked for and `out` lies on a 16-byte boundary,
// otherwise with an ordinary store.
template <bool Streamed>
inline void storeVector(uint8_t* out, __m128i bytes) {
  if (Streamed && (reinterpret_cast<uintptr_t>(out) & 15) == 0) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), bytes);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  }
}

// Picks one 16-byte vector from the window of one or two 16-byte loads at `window` by the 16
// indices at `shuffle`, and stores it at `out`. Loads, not shuffles, bound the kernels, so a
// window of two loads takes one table of indices (0 to 31) from which the shuffle of each half
// is derived: index + 0x70, saturated, keeps 0 to 15 and zeroes the rest; index - 16 keeps 16 to
// 31 and zeroes (wraps below 0) the rest.
template <uint32_t LoadsPerVector, bool Streamed>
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
  storeVector<Streamed>(out, bytes);
}

// 16-byte pixels, one unaligned vector load and store each, four per step.
template <bool Streamed>
inline void vectorPixelRow(const uint8_t* sourceRow, uint8_t* destination,
                           const ColumnStrip& strip) {
  const uint32_t* offset = strip.sourceOffset;
  const uint32_t* const stop = offset + strip.count;
  uint8_t* out = destination;
  auto pixelAt = [sourceRow](uint32_t from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(sourceRow + from));
  };
  for (; stop - offset >= 4; offset += 4, out += 4 * VectorPixelBytes) {
    storeVector<Streamed>(out, pixelAt(offset[0]));
    storeVector<Streamed>(out + VectorPixelBytes, pixelAt(offset[1]));
    storeVector<Streamed>(out + 2 * VectorPixelBytes, pixelAt(offset[2]));
    storeVector<Streamed>(out + 3 * VectorPixelBytes, pixelAt(offset[3]));
  }
  for (; offset != stop; ++offset, out += VectorPixelBytes) {
    storeVector<Streamed>(out, pixelAt(*offset));
  }
}

// 8-byte pixels, each one exact 8-byte load, two joined per vector store; an odd last pixel is
// stored alone. Streamed, a row that does not start on a 16-byte boundary is stored ordinarily.
template <bool Streamed>
inline void halfVectorPixelRow(const uint8_t* sourceRow, uint8_t* destination,
                               const ColumnStrip& strip) {
  const uint32_t* offset = strip.sourceOffset;
  const uint32_t* const stop = offset + strip.count;
  uint8_t* out = destination;
  auto pixelAt = [sourceRow](uint32_t from) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sourceRow + from));
  };
  auto pairAt = [&pixelAt](const uint32_t* at) {
    return _mm_unpacklo_epi64(pixelAt(at[0]), pixelAt(at[1]));
  };
  for (; stop - offset >= 4; offset += 4, out += 4 * HalfVectorPixelBytes) {
    storeVector<Streamed>(out, pairAt(offset));
    storeVector<Streamed>(out + 2 * HalfVectorPixelBytes, pairAt(offset + 2));
  }
  for (; stop - offset >= 2; offset += 2, out += 2 * HalfVectorPixelBytes) {
    storeVector<Streamed>(out, pairAt(offset));
  }
  if (offset != stop) _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pixelAt(*offset));
}

}  // namespace
}  // namespace ds::gather
