// The SSSE3 kernel: the byte shuffle with SSSE3. This file alone is built with -mssse3 and its rows
// run only where the processor has SSSE3; everything in it but the exported table has internal
// linkage, so no code built for SSSE3 can stand in for the generic code's.
#include <immintrin.h>

#include "render/scale_gather.h"
#include "render/scale_shuffle.h"

namespace ds::gather {
namespace {

// Whole 16-byte vectors of the destination, each picked by byte shuffles from a window of one
// or two 16-byte source loads and stored at once, one at a time. The pixels before the first
// vector (its lead, up to a 32-byte boundary) and from the first one that no whole vector holds
// to the strip's end are gathered word by word, a partly built one again in full.
template <uint32_t N, uint32_t LoadsPerVector, bool Streamed>
void ssse3Row(const uint8_t* sourceRow, uint8_t* destination, const ColumnStrip& strip) {
  const uint32_t* load = strip.vectorLoad;
  const uint8_t* shuffle = strip.vectorShuffle;
  if (strip.vectorLead != 0) gatherHead<N>(sourceRow, destination, strip);
  uint8_t* out = destination + strip.vectorLead;
  uint8_t* const stop = out + ShuffleBytes * strip.vectorCount;
  for (; out != stop; out += ShuffleBytes, ++load, shuffle += ShuffleBytes) {
    shuffleVector<LoadsPerVector, Streamed>(sourceRow + *load, shuffle, out);
  }
  const uint32_t done = (strip.vectorLead + ShuffleBytes * strip.vectorCount) / N;
  if (done < strip.count) gatherTail<N>(done, sourceRow, destination, strip);
}

template <bool Streamed>
constexpr ShuffleRows ssse3Rows() {
  return {
      .row =
          {
              {nullptr, nullptr},
              {ssse3Row<1, 1, Streamed>, ssse3Row<1, 2, Streamed>},
              {ssse3Row<2, 1, Streamed>, ssse3Row<2, 2, Streamed>},
              {ssse3Row<3, 1, Streamed>, ssse3Row<3, 2, Streamed>},
              {ssse3Row<4, 1, Streamed>, ssse3Row<4, 2, Streamed>},
          },
      .vectorPixelRow = vectorPixelRow<Streamed>,
      .halfVectorPixelRow = halfVectorPixelRow<Streamed>,
  };
}

}  // namespace

const ShuffleRows Ssse3Rows = ssse3Rows<false>();
const ShuffleRows Ssse3StreamedRows = ssse3Rows<true>();

}  // namespace ds::gather
