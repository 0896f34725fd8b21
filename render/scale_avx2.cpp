// The AVX2 kernel: the SSSE3 kernel's byte shuffle with AVX2. This file alone is built with -mavx2
// and its rows run only where the processor has AVX2; everything in it but the exported table has
// internal linkage, so no code built for AVX2 can stand in for the generic code's.
#include <immintrin.h>

#include <cstring>

#include "render/scale_gather.h"
#include "render/scale_shuffle.h"

namespace ds::gather {
namespace {

// Two neighbouring vectors picked and stored at once. AVX2 shuffles bytes within each 16-byte
// half of a register, so the windows of the two vectors share registers, one half each, and one
// shuffle per window half serves both. Both window offsets come in one 8-byte load; a 32-byte
// window is one load, regrouped by lane permutes. Loads bound this loop: measured on x86-64,
// this takes about 30% fewer cycles per pair than four 16-byte loads with inserts.
template <uint32_t LoadsPerVector, bool Streamed>
inline void shuffleVectorPair(const uint8_t* sourceRow, const uint32_t* load,
                              const uint8_t* shuffle, uint8_t* out) {
  uint64_t loads;
  std::memcpy(&loads, load, sizeof loads);  // little-endian: load[0] in the low half
  const uint8_t* firstWindow = sourceRow + static_cast<uint32_t>(loads);
  const uint8_t* secondWindow = sourceRow + static_cast<uint32_t>(loads >> 32);
  const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(shuffle));
  __m256i bytes;
  if constexpr (LoadsPerVector == 1) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(firstWindow));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(secondWindow));
    bytes = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1),
                                order);
  } else {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(firstWindow));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(secondWindow));
    const __m256i low = _mm256_permute2x128_si256(first, second, 0x20);
    const __m256i high = _mm256_permute2x128_si256(first, second, 0x31);
    bytes =
        _mm256_or_si256(_mm256_shuffle_epi8(low, _mm256_adds_epu8(order, _mm256_set1_epi8(0x70))),
                        _mm256_shuffle_epi8(high, _mm256_sub_epi8(order, _mm256_set1_epi8(16))));
  }
  // Streamed, a pair on a 32-byte boundary is one streaming store, one on a 16-byte boundary two.
  const auto alignment = reinterpret_cast<uintptr_t>(out) & 31;
  if (Streamed && alignment == 0) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out), bytes);
  } else if (Streamed && alignment == 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
  }
}

// The strip's vectors two pairs per step, then an odd pair and an odd vector; the rest of the
// strip by words, as in the SSSE3 kernel.
template <uint32_t N, uint32_t LoadsPerVector, bool Streamed>
void avx2Row(const uint8_t* sourceRow, uint8_t* destination, const ColumnStrip& strip) {
  constexpr uint32_t PairBytes = 2 * ShuffleBytes;
  const uint32_t* load = strip.vectorLoad;
  const uint8_t* shuffle = strip.vectorShuffle;
  if (strip.vectorLead != 0) gatherHead<N>(sourceRow, destination, strip);
  uint8_t* out = destination + strip.vectorLead;
  uint8_t* const quadStop = out + 2 * PairBytes * (strip.vectorCount / 4);
  for (; out != quadStop; out += 2 * PairBytes, load += 4, shuffle += 2 * PairBytes) {
    shuffleVectorPair<LoadsPerVector, Streamed>(sourceRow, load, shuffle, out);
    shuffleVectorPair<LoadsPerVector, Streamed>(sourceRow, load + 2, shuffle + PairBytes,
                                                out + PairBytes);
  }
  if (strip.vectorCount % 4 >= 2) {
    shuffleVectorPair<LoadsPerVector, Streamed>(sourceRow, load, shuffle, out);
    out += PairBytes;
    load += 2;
    shuffle += PairBytes;
  }
  if (strip.vectorCount % 2 != 0)
    shuffleVector<LoadsPerVector, Streamed>(sourceRow + *load, shuffle, out);
  const uint32_t done = (strip.vectorLead + ShuffleBytes * strip.vectorCount) / N;
  if (done < strip.count) gatherTail<N>(done, sourceRow, destination, strip);
}

template <bool Streamed>
constexpr ShuffleRows avx2Rows() {
  return {
      .row =
          {
              {nullptr, nullptr},
              {avx2Row<1, 1, Streamed>, avx2Row<1, 2, Streamed>},
              {avx2Row<2, 1, Streamed>, avx2Row<2, 2, Streamed>},
              {avx2Row<3, 1, Streamed>, avx2Row<3, 2, Streamed>},
              {avx2Row<4, 1, Streamed>, avx2Row<4, 2, Streamed>},
          },
      .vectorPixelRow = vectorPixelRow<Streamed>,
      .halfVectorPixelRow = halfVectorPixelRow<Streamed>,
  };
}

}  // namespace

const ShuffleRows Avx2Rows = avx2Rows<false>();
const ShuffleRows Avx2StreamedRows = avx2Rows<true>();

}  // namespace ds::gather
