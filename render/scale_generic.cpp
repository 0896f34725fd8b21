// The stepping rule and the gather skeleton: the column tables, the planning of the shuffle
// kernels' vectors, the strip loop and the word rows. Built for the plain target; the shuffle
// kernels' rows come in as data (scale_gather.h).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>

#include "render/frame_view.h"
#include "render/scale_gather.h"
#include "render/scale_steps.h"

namespace ds::gather {
namespace {

Steps stepsFor(uint32_t sourceWidth, uint32_t sourceHeight, int32_t destinationWidth,
               int32_t destinationHeight) {
  return {scaleStep(sourceWidth, static_cast<uint32_t>(destinationWidth)),
          scaleStep(sourceHeight, static_cast<uint32_t>(destinationHeight))};
}

bool emptyCall(uint32_t bytesPerPixel, int32_t destinationWidth, int32_t destinationHeight) {
  return destinationWidth <= 0 || destinationHeight <= 0 || bytesPerPixel == 0;
}

template <uint32_t N>
struct WordOf {
  using type = uint32_t;
};
template <>
struct WordOf<1> {
  using type = uint8_t;
};
template <>
struct WordOf<2> {
  using type = uint16_t;
};
// Wider pixels: one 64-bit word for 6 and 8 bytes, two for 12 and 16.
struct TwoWords {
  uint64_t word[2];
};
template <>
struct WordOf<6> {
  using type = uint64_t;
};
template <>
struct WordOf<8> {
  using type = uint64_t;
};
template <>
struct WordOf<12> {
  using type = TwoWords;
};
template <>
struct WordOf<16> {
  using type = TwoWords;
};

// Pixels of N bytes moved as words of the next size up. A wider word writes bytes of the next
// pixel, which is written afterwards; only the row's last pixel is stored exactly. Its load may
// likewise reach into the next source pixel, so the last source pixel is read exactly, once
// per row.
template <uint32_t N>
void gatherRow(const uint8_t* sourceRow, uint8_t* destination, const ColumnStrip& strip) {
  using Word = typename WordOf<N>::type;
  constexpr bool wider = sizeof(Word) > N;
  static_assert(sizeof(Word) >= N && sizeof(Word) - N < N);
  const uint32_t wordEnd = wider && strip.endsRow ? strip.count - 1 : strip.count;
  const uint32_t bodyEnd = std::min(strip.wordSafeCount, wordEnd);
  const uint32_t* offset = strip.sourceOffset;
  const uint32_t* const bodyStop = offset + bodyEnd;
  uint8_t* out = destination;
  auto copy = [sourceRow](uint32_t from, uint8_t* to) {
    Word pixel;
    std::memcpy(&pixel, sourceRow + from, sizeof(Word));
    std::memcpy(to, &pixel, sizeof(Word));
  };
  for (; bodyStop - offset >= 4; offset += 4, out += 4 * N) {
    copy(offset[0], out);
    copy(offset[1], out + N);
    copy(offset[2], out + 2 * N);
    copy(offset[3], out + 3 * N);
  }
  for (; offset != bodyStop; ++offset, out += N) copy(*offset, out);
  const uint32_t* const wordStop = strip.sourceOffset + wordEnd;
  if (offset != wordStop) {
    Word lastPixel{};
    std::memcpy(&lastPixel, sourceRow + *offset, N);
    for (; offset != wordStop; ++offset, out += N) std::memcpy(out, &lastPixel, sizeof(Word));
  }
  if (wider && strip.endsRow) std::memcpy(out, sourceRow + *offset, N);
}

// A step of exactly 256 samples the first columns one by one: a plain block move.
template <uint32_t N>
void copyRow(const uint8_t* sourceRow, uint8_t* destination, const ColumnStrip& strip) {
  std::memcpy(destination, sourceRow + strip.sourceOffset[0], size_t{N} * strip.count);
}

// The word rows, indexed by bytes per pixel.
struct WordRows {
  uint32_t bytesPerPixel;
  Row sampledRow;
  Row identityRow;
};

template <uint32_t N>
constexpr WordRows wordRowsOf() {
  return {N, gatherRow<N>, copyRow<N>};
}

// Sizes without an entry (5, 7, 9 and so on, which no door hands over) are stepped.
constexpr WordRows WordRowsBySize[] = {
    {},
    wordRowsOf<1>(),
    wordRowsOf<2>(),
    wordRowsOf<3>(),
    wordRowsOf<4>(),
    {},
    wordRowsOf<6>(),
    {},
    wordRowsOf<8>(),
    {},
    {},
    {},
    wordRowsOf<12>(),
    {},
    {},
    {},
    wordRowsOf<16>(),
};
static_assert(std::size(WordRowsBySize) == MaxGatherPixelBytes + 1);

bool gatherFits(uint32_t bytesPerPixel, uint32_t sourceWidth) {
  return bytesPerPixel <= MaxGatherPixelBytes && WordRowsBySize[bytesPerPixel].sampledRow &&
         uint64_t{sourceWidth} * bytesPerPixel <= std::numeric_limits<uint32_t>::max();
}

// Column samples repeat: with g the lowest set bit of the column step (at most 256), every
// 256 / g columns the samples lie step / g pixels further on. So do the vectors, once a whole
// number of those periods fills whole vectors: their windows lie `sourceAdvance` bytes
// further and their indices are the same.
struct VectorPeriod {
  uint32_t vectors;
  uint64_t sourceAdvance;  // bytes
};

VectorPeriod vectorPeriodFor(uint64_t columnStep, uint32_t bytesPerPixel) {
  uint64_t lowestBit = columnStep & (~columnStep + 1);
  if (lowestBit == 0 || lowestBit > 256) lowestBit = 256;
  const uint64_t periodColumns = 256 / lowestBit;
  const uint64_t periodBytes = std::lcm(uint64_t{ShuffleBytes}, periodColumns * bytesPerPixel);
  const uint64_t periods = periodBytes / (periodColumns * bytesPerPixel);
  return {static_cast<uint32_t>(periodBytes / ShuffleBytes),
          periods * (columnStep / lowestBit) * bytesPerPixel};
}

// Tables the windows and indices of the strip's whole vectors with the narrowest window that
// serves every one of them: one load for enlargements, two for shrinks up to 2 : 1. Leaves
// vectorCount 0 where two do not (steeper shrinks, rows shorter than a window), so the strip is
// gathered by words. A window starts at the lowest source byte its vector needs, or earlier
// where it would pass the source row's end. Only the first period of vectors, and those whose
// window the row's end moves, are worked out byte by byte; the rest repeat an earlier one.
void planVectors(ColumnStrip& strip, uint32_t bytesPerPixel, uint64_t sourceRowBytes,
                 uint64_t columnStep, uint32_t lead, uint32_t* vectorLoad, uint8_t* vectorShuffle) {
  strip.vectorCount = 0;
  const uint64_t stripBytes = uint64_t{strip.count} * bytesPerPixel;
  if (stripBytes < uint64_t{lead} + ShuffleBytes) return;
  const auto vectors = static_cast<uint32_t>((stripBytes - lead) / ShuffleBytes);
  const VectorPeriod period = vectorPeriodFor(columnStep, bytesPerPixel);
  for (uint32_t loads = 1; loads <= 2; ++loads) {
    const uint32_t windowBytes = loads * ShuffleBytes;
    if (sourceRowBytes < windowBytes) return;
    const auto lastWindow = static_cast<uint32_t>(sourceRowBytes - windowBytes);
    bool fits = true;
    for (uint32_t v = 0; v < vectors && fits; ++v) {
      uint8_t* const shuffle = vectorShuffle + v * ShuffleBytes;
      if (v >= period.vectors) {
        const uint64_t repeated = vectorLoad[v - period.vectors] + period.sourceAdvance;
        if (repeated <= lastWindow) {
          vectorLoad[v] = static_cast<uint32_t>(repeated);
          std::memcpy(shuffle, shuffle - period.vectors * ShuffleBytes, ShuffleBytes);
          continue;
        }
      }
      uint32_t from[ShuffleBytes];
      uint32_t lowest = std::numeric_limits<uint32_t>::max(), highest = 0;
      uint32_t pixel = (lead + v * ShuffleBytes) / bytesPerPixel;
      uint32_t withinPixel = (lead + v * ShuffleBytes) % bytesPerPixel;
      for (uint32_t b = 0; b < ShuffleBytes; ++b) {
        from[b] = strip.sourceOffset[pixel] + withinPixel;
        lowest = std::min(lowest, from[b]);
        highest = std::max(highest, from[b]);
        if (++withinPixel == bytesPerPixel) {
          withinPixel = 0;
          ++pixel;
        }
      }
      fits = highest - lowest < windowBytes;
      const uint32_t start = std::min(lowest, lastWindow);
      vectorLoad[v] = start;
      for (uint32_t b = 0; b < ShuffleBytes; ++b)
        shuffle[b] = static_cast<uint8_t>(from[b] - start);
    }
    if (!fits) continue;
    strip.vectorLoad = vectorLoad;
    strip.vectorShuffle = vectorShuffle;
    strip.vectorCount = vectors;
    strip.loadsPerVector = loads;
    strip.vectorLead = lead;
    return;
  }
}

// The strips of one call. Only the shuffle kernels reserve room for their vectors on the stack;
// `shuffleRows` are their row routines by loads per vector, null for the word gather.
// `sampledRow` draws the strips that are not shuffled and not a block move: the word rows', or
// a kernel's own for its pixel size. The window's strips start their accumulators at its first
// column and row (the rule is a closed form), and its last column ends every strip's row.
template <bool Shuffled>
void gatherStrips(const WordRows& words, Row sampledRow, const Row* shuffleRows, const Steps& steps,
                  const uint8_t* source, ptrdiff_t sourcePitch, uint32_t sourceWidth,
                  uint8_t* destination, ptrdiff_t destinationPitch, const Window& window,
                  RowWriter repeatRow, bool prefetchNextSourceRow) {
  const uint32_t bytesPerPixel = words.bytesPerPixel;
  const Row wordRow = steps.column == 256 ? words.identityRow : sampledRow;
  const uint64_t lastColumn = sourceWidth == 0 ? 0 : sourceWidth - 1;
  const uint32_t windowEnd = window.x + window.width;

  uint32_t sourceOffset[ColumnChunk];
  uint32_t vectorLoad[Shuffled ? MaxVectors : 1];
  // Aligned for the loads of two vectors' indices at once.
  uint8_t shuffleSpace[Shuffled ? MaxVectors * ShuffleBytes + 31 : 1];
  uint8_t* const vectorShuffle = shuffleSpace + (-reinterpret_cast<uintptr_t>(shuffleSpace) & 31);
  uint8_t* const windowLine = rowAt(destination, destinationPitch, window.y);
  for (uint32_t first = window.x; first < windowEnd; first += ColumnChunk) {
    ColumnStrip strip{};
    strip.sourceOffset = sourceOffset;
    strip.count = std::min(ColumnChunk, windowEnd - first);
    strip.endsRow = first + strip.count == windowEnd;
    uint64_t columnAccumulator = first * steps.column;
    for (uint32_t k = 0; k < strip.count; ++k) {
      const uint64_t column = columnAccumulator >> 8;
      sourceOffset[k] = static_cast<uint32_t>(column * bytesPerPixel);
      strip.wordSafeCount += column < lastColumn;
      columnAccumulator += steps.column;
    }
    const size_t stripBytes = size_t{strip.count} * bytesPerPixel;
    const size_t sampledBytes =
        strip.sourceOffset[strip.count - 1] + bytesPerPixel - strip.sourceOffset[0];
    uint8_t* destinationLine = windowLine + size_t{first} * bytesPerPixel;
    Row row = wordRow;
    if constexpr (Shuffled) {
      // Every row's start keeps its place in a block only where the pitch is whole blocks.
      const uint32_t lead =
          destinationPitch % VectorLeadAlignment == 0
              ? static_cast<uint32_t>(-reinterpret_cast<uintptr_t>(destinationLine) &
                                      (VectorLeadAlignment - 1))
              : 0;
      planVectors(strip, bytesPerPixel, uint64_t{sourceWidth} * bytesPerPixel, steps.column, lead,
                  vectorLoad, vectorShuffle);
      if (strip.vectorCount != 0) row = shuffleRows[strip.loadsPerVector - 1];
    }

    uint64_t rowAccumulator = window.y * steps.row;
    uint64_t previousRow = std::numeric_limits<uint64_t>::max();
    for (uint32_t i = 0; i < window.height; ++i) {
      const uint64_t sourceRow = rowAccumulator >> 8;
      if (sourceRow == previousRow) {
        repeatRow(destinationLine, destinationLine - destinationPitch, stripBytes);
      } else {
        row(rowAt(source, sourcePitch, static_cast<size_t>(sourceRow)), destinationLine, strip);
        // Rows skipped by a shrink break the processor's own prefetch of the source, which it
        // starts anew at each 4 KiB page: asked for before it is needed, the next row sampled
        // arrives while this one is drawn (a fifth less time for a 2 : 1 shrink at 3840 x 2160).
        const uint64_t nextRow = (rowAccumulator + steps.row) >> 8;
        if (prefetchNextSourceRow && i + 1 < window.height && nextRow != sourceRow) {
          const uint8_t* next =
              rowAt(source, sourcePitch, static_cast<size_t>(nextRow)) + strip.sourceOffset[0];
          for (size_t line = 0; line < sampledBytes; line += CacheLineBytes) {
            __builtin_prefetch(next + line);
          }
        }
      }
      previousRow = sourceRow;
      rowAccumulator += steps.row;
      destinationLine += destinationPitch;
    }
  }
}

}  // namespace

template <uint32_t N>
void gatherTail(uint32_t done, const uint8_t* sourceRow, uint8_t* stripStart,
                const ColumnStrip& strip) {
  ColumnStrip rest = strip;
  rest.sourceOffset += done;
  rest.count -= done;
  rest.wordSafeCount = strip.wordSafeCount > done ? strip.wordSafeCount - done : 0;
  rest.vectorCount = 0;
  gatherRow<N>(sourceRow, stripStart + N * done, rest);
}

template void gatherTail<1>(uint32_t, const uint8_t*, uint8_t*, const ColumnStrip&);
template void gatherTail<2>(uint32_t, const uint8_t*, uint8_t*, const ColumnStrip&);
template void gatherTail<3>(uint32_t, const uint8_t*, uint8_t*, const ColumnStrip&);
template void gatherTail<4>(uint32_t, const uint8_t*, uint8_t*, const ColumnStrip&);

template <uint32_t N>
void gatherHead(const uint8_t* sourceRow, uint8_t* stripStart, const ColumnStrip& strip) {
  ColumnStrip head = strip;
  head.count = (strip.vectorLead + N - 1) / N;
  head.wordSafeCount = std::min(strip.wordSafeCount, head.count);
  head.endsRow = true;  // its last pixel exactly: the first vector's bytes after it are not final
  head.vectorCount = 0;
  gatherRow<N>(sourceRow, stripStart, head);
}

template void gatherHead<1>(const uint8_t*, uint8_t*, const ColumnStrip&);
template void gatherHead<2>(const uint8_t*, uint8_t*, const ColumnStrip&);
template void gatherHead<3>(const uint8_t*, uint8_t*, const ColumnStrip&);
template void gatherHead<4>(const uint8_t*, uint8_t*, const ColumnStrip&);

void stepPicture(uint32_t bytesPerPixel, const uint8_t* source, ptrdiff_t sourcePitch,
                 uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                 ptrdiff_t destinationPitch, int32_t destinationWidth, int32_t destinationHeight,
                 const Window& window) {
  if (emptyCall(bytesPerPixel, destinationWidth, destinationHeight)) return;
  const Steps steps = stepsFor(sourceWidth, sourceHeight, destinationWidth, destinationHeight);
  uint64_t rowAccumulator = window.y * steps.row;
  uint8_t* destinationLine =
      rowAt(destination, destinationPitch, window.y) + size_t{window.x} * bytesPerPixel;
  for (uint32_t i = 0; i < window.height; ++i) {
    const uint8_t* sourceLine =
        rowAt(source, sourcePitch, static_cast<size_t>(rowAccumulator >> 8));
    uint8_t* out = destinationLine;
    uint64_t columnAccumulator = window.x * steps.column;
    for (uint32_t j = 0; j < window.width; ++j) {
      std::memcpy(out, sourceLine + static_cast<size_t>(columnAccumulator >> 8) * bytesPerPixel,
                  bytesPerPixel);
      out += bytesPerPixel;
      columnAccumulator += steps.column;
    }
    rowAccumulator += steps.row;
    destinationLine += destinationPitch;
  }
}

void gatherPicture(const ShuffleRows* shuffleRows, uint32_t bytesPerPixel, const uint8_t* source,
                   ptrdiff_t sourcePitch, uint32_t sourceWidth, uint32_t sourceHeight,
                   uint8_t* destination, ptrdiff_t destinationPitch, int32_t destinationWidth,
                   int32_t destinationHeight, const Window& window, RowWriter repeatRow,
                   bool prefetchNextSourceRow) {
  if (emptyCall(bytesPerPixel, destinationWidth, destinationHeight)) return;
  if (window.width == 0 || window.height == 0) return;
  if (!gatherFits(bytesPerPixel, sourceWidth)) {
    stepPicture(bytesPerPixel, source, sourcePitch, sourceWidth, sourceHeight, destination,
                destinationPitch, destinationWidth, destinationHeight, window);
    return;
  }
  const Steps steps = stepsFor(sourceWidth, sourceHeight, destinationWidth, destinationHeight);
  const WordRows& words = WordRowsBySize[bytesPerPixel];
  Row sampledRow = words.sampledRow;
  if (bytesPerPixel == VectorPixelBytes && shuffleRows != nullptr &&
      shuffleRows->vectorPixelRow != nullptr) {
    sampledRow = shuffleRows->vectorPixelRow;
  }
  if (bytesPerPixel == HalfVectorPixelBytes && shuffleRows != nullptr &&
      shuffleRows->halfVectorPixelRow != nullptr) {
    sampledRow = shuffleRows->halfVectorPixelRow;
  }
  const Row* rows = shuffleRows != nullptr && bytesPerPixel <= MaxShufflePixelBytes
                        ? shuffleRows->row[bytesPerPixel]
                        : nullptr;
  if (rows != nullptr && rows[0] != nullptr && steps.column != 256) {
    gatherStrips<true>(words, sampledRow, rows, steps, source, sourcePitch, sourceWidth,
                       destination, destinationPitch, window, repeatRow, prefetchNextSourceRow);
  } else {
    gatherStrips<false>(words, sampledRow, nullptr, steps, source, sourcePitch, sourceWidth,
                        destination, destinationPitch, window, repeatRow, prefetchNextSourceRow);
  }
}

}  // namespace ds::gather
