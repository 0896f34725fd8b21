#include "render/scale_rect.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#include "render/scale_kernels.h"

// The shuffle kernel needs SSSE3, chosen at run time; the module itself targets plain i686.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define DS_SHUFFLE_KERNEL 1
#include <immintrin.h>
#define DS_TARGET_SSSE3 __attribute__((target("ssse3")))
#define DS_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define DS_SHUFFLE_KERNEL 0
#endif

namespace ds {
namespace {

// Steps are kept in 64 bits: 256 * size overflows 32 bits from 2^24 pixels on, and indices are
// the whole integer part of the accumulator, so pictures of any size that fits in memory step
// without overflow (an accumulator never exceeds 256 * source size < 2^40 + 2^32).
struct Steps {
  uint64_t column;
  uint64_t row;
};

Steps stepsFor(uint32_t sourceWidth, uint32_t sourceHeight, int32_t destinationWidth,
               int32_t destinationHeight) {
  return {(uint64_t{sourceWidth} << 8) / static_cast<uint32_t>(destinationWidth),
          (uint64_t{sourceHeight} << 8) / static_cast<uint32_t>(destinationHeight)};
}

bool emptyCall(uint32_t bytesPerPixel, int32_t destinationWidth, int32_t destinationHeight) {
  return destinationWidth <= 0 || destinationHeight <= 0 || bytesPerPixel == 0;
}

void stepPicture(uint32_t bytesPerPixel, const uint8_t* source, size_t sourcePitch,
                 uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                 size_t destinationPitch, int32_t destinationWidth, int32_t destinationHeight) {
  if (emptyCall(bytesPerPixel, destinationWidth, destinationHeight)) return;
  const Steps steps = stepsFor(sourceWidth, sourceHeight, destinationWidth, destinationHeight);
  uint64_t rowAccumulator = 0;
  uint8_t* destinationLine = destination;
  for (int32_t i = 0; i < destinationHeight; ++i) {
    const uint8_t* sourceLine = source + static_cast<size_t>(rowAccumulator >> 8) * sourcePitch;
    uint8_t* out = destinationLine;
    uint64_t columnAccumulator = 0;
    for (int32_t j = 0; j < destinationWidth; ++j) {
      std::memcpy(out, sourceLine + static_cast<size_t>(columnAccumulator >> 8) * bytesPerPixel,
                  bytesPerPixel);
      out += bytesPerPixel;
      columnAccumulator += steps.column;
    }
    rowAccumulator += steps.row;
    destinationLine += destinationPitch;
  }
}

// --- Gather: one skeleton (steps, column table, rows), row routines per pixel size as data. ---

// Destination columns tabled at once, on the stack: 16 KiB of offsets and, for the shuffle
// kernel, 20 KiB of windows and indices. Wider destinations are drawn in strips of this many
// columns, each strip over all rows. Rows of up to 4096 columns are drawn in one pass: a frame
// drawn in two strips measured a fifth to a quarter slower once it no longer fits the caches
// (3840 x 2160), each pass reading parts of rows.
constexpr uint32_t ColumnChunk = 4096;
constexpr uint32_t ShuffleBytes = 16;  // one SSE register
constexpr uint32_t MaxVectors = ColumnChunk * 4 / ShuffleBytes;

struct ColumnStrip {
  const uint32_t* sourceOffset;  // byte offset of the sampled pixel in its source row, per column
  uint32_t count;                // columns in the strip
  // Leading columns that sample anything but the last source pixel; a word wider than the pixel
  // loaded there stays inside the source row. Indices only grow, so the rest, all sampling the
  // last pixel, form the strip's tail.
  uint32_t wordSafeCount;
  bool endsRow;  // the strip's last column is the row's last: no byte may be written after it
  // The shuffle kernel's view of the strip's first 16 * vectorCount destination bytes: each
  // 16 of them come from a window of loadsPerVector * 16 source bytes inside the source row,
  // picked by one shuffle of 16 indices into the window.
  const uint32_t* vectorLoad;    // start of each vector's window in the source row
  const uint8_t* vectorShuffle;  // 16 indices per vector, 16-byte aligned
  uint32_t vectorCount;
  uint32_t loadsPerVector;

  // The same strip from column `done` on, for row routines that finish what another began.
  ColumnStrip after(uint32_t done) const {
    ColumnStrip rest = *this;
    rest.sourceOffset += done;
    rest.count -= done;
    rest.wordSafeCount = wordSafeCount > done ? wordSafeCount - done : 0;
    rest.vectorCount = 0;
    return rest;
  }
};

using GatherRow = void (*)(const uint8_t* sourceRow, uint8_t* destination,
                           const ColumnStrip& strip);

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

#if DS_SHUFFLE_KERNEL
// Whole 16-byte vectors of the destination, each picked by byte shuffles from a window of one
// or two 16-byte source loads and stored at once. The pixels from the first one that no whole
// vector holds to the strip's end are gathered word by word, a partly built one again in full.
// Loads, not shuffles, bound this loop, so a window of two loads takes one table of indices
// (0 to 31) from which the shuffle of each half is derived: index + 0x70, saturated, keeps
// 0 to 15 and zeroes the rest; index - 16 keeps 16 to 31 and zeroes (wraps below 0) the rest.
// This picks one vector from the window(s) at `window` by the order at `shuffle`.
template <uint32_t LoadsPerVector>
DS_TARGET_SSSE3 inline void shuffleVector(const uint8_t* window, const uint8_t* shuffle,
                                          uint8_t* out) {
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

// A strip of such vectors, one at a time.
template <uint32_t N, uint32_t LoadsPerVector>
DS_TARGET_SSSE3 void shuffleRow(const uint8_t* sourceRow, uint8_t* destination,
                                const ColumnStrip& strip) {
  const uint32_t* load = strip.vectorLoad;
  const uint8_t* shuffle = strip.vectorShuffle;
  uint8_t* out = destination;
  uint8_t* const stop = destination + ShuffleBytes * strip.vectorCount;
  for (; out != stop; out += ShuffleBytes, ++load, shuffle += ShuffleBytes) {
    shuffleVector<LoadsPerVector>(sourceRow + *load, shuffle, out);
  }
  const uint32_t done = ShuffleBytes * strip.vectorCount / N;
  if (done < strip.count) gatherRow<N>(sourceRow, destination + N * done, strip.after(done));
}

// Two neighbouring vectors picked and stored at once. AVX2 shuffles bytes within each 16-byte
// half of a register, so the windows of the two vectors share registers, one half each, and one
// shuffle per window half serves both. Both window offsets come in one 8-byte load; a 32-byte
// window is one load, regrouped by lane permutes. Loads bound this loop: measured on x86-64,
// this takes about 30% fewer cycles per pair than four 16-byte loads with inserts.
template <uint32_t LoadsPerVector>
DS_TARGET_AVX2 inline void shuffleVectorPair(const uint8_t* sourceRow, const uint32_t* load,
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
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
}

// The strip's vectors two pairs per step, then an odd pair and an odd vector.
template <uint32_t N, uint32_t LoadsPerVector>
DS_TARGET_AVX2 void wideShuffleRow(const uint8_t* sourceRow, uint8_t* destination,
                                   const ColumnStrip& strip) {
  constexpr uint32_t PairBytes = 2 * ShuffleBytes;
  const uint32_t* load = strip.vectorLoad;
  const uint8_t* shuffle = strip.vectorShuffle;
  uint8_t* out = destination;
  uint8_t* const quadStop = destination + 2 * PairBytes * (strip.vectorCount / 4);
  for (; out != quadStop; out += 2 * PairBytes, load += 4, shuffle += 2 * PairBytes) {
    shuffleVectorPair<LoadsPerVector>(sourceRow, load, shuffle, out);
    shuffleVectorPair<LoadsPerVector>(sourceRow, load + 2, shuffle + PairBytes, out + PairBytes);
  }
  if (strip.vectorCount % 4 >= 2) {
    shuffleVectorPair<LoadsPerVector>(sourceRow, load, shuffle, out);
    out += PairBytes;
    load += 2;
    shuffle += PairBytes;
  }
  if (strip.vectorCount % 2 != 0) shuffleVector<LoadsPerVector>(sourceRow + *load, shuffle, out);
  const uint32_t done = ShuffleBytes * strip.vectorCount / N;
  if (done < strip.count) gatherRow<N>(sourceRow, destination + N * done, strip.after(done));
}

bool cpuHasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

bool cpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

struct GatherVariant {
  uint32_t bytesPerPixel;
  GatherRow sampledRow;
  GatherRow identityRow;
  GatherRow shuffleRow[2];  // by loads per vector, 1 and 2; null where not built
  GatherRow wideShuffleRow[2];
};

#if DS_SHUFFLE_KERNEL
#define DS_SHUFFLE_ROWS(n) \
  {shuffleRow<n, 1>, shuffleRow<n, 2>}, { wideShuffleRow<n, 1>, wideShuffleRow<n, 2> }
#else
#define DS_SHUFFLE_ROWS(n) \
  {nullptr, nullptr}, { nullptr, nullptr }
#endif

// Indexed by bytes per pixel.
constexpr GatherVariant GatherVariants[] = {
    {0, nullptr, nullptr, {nullptr, nullptr}, {nullptr, nullptr}},
    {1, gatherRow<1>, copyRow<1>, DS_SHUFFLE_ROWS(1)},
    {2, gatherRow<2>, copyRow<2>, DS_SHUFFLE_ROWS(2)},
    {3, gatherRow<3>, copyRow<3>, DS_SHUFFLE_ROWS(3)},
    {4, gatherRow<4>, copyRow<4>, DS_SHUFFLE_ROWS(4)},
};

bool gatherFits(uint32_t bytesPerPixel, uint32_t sourceWidth) {
  constexpr auto variants = sizeof(GatherVariants) / sizeof(GatherVariants[0]);
  return bytesPerPixel < variants &&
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
                 uint64_t columnStep, uint32_t* vectorLoad, uint8_t* vectorShuffle) {
  strip.vectorCount = 0;
  const uint64_t stripBytes = uint64_t{strip.count} * bytesPerPixel;
  if (stripBytes < ShuffleBytes) return;
  const auto vectors = static_cast<uint32_t>(stripBytes / ShuffleBytes);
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
      uint32_t pixel = v * ShuffleBytes / bytesPerPixel;
      uint32_t withinPixel = v * ShuffleBytes % bytesPerPixel;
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
    return;
  }
}

// The strips of one call. Only the shuffle kernels reserve room for their vectors on the stack;
// `shuffleRows` are the row routines by loads per vector, null for the word gather.
template <bool Shuffled>
void gatherStrips(const GatherVariant& variant, const GatherRow* shuffleRows, const Steps& steps,
                  const uint8_t* source, size_t sourcePitch, uint32_t sourceWidth,
                  uint8_t* destination, size_t destinationPitch, uint32_t destinationWidth,
                  int32_t destinationHeight) {
  const uint32_t bytesPerPixel = variant.bytesPerPixel;
  const GatherRow wordRow = steps.column == 256 ? variant.identityRow : variant.sampledRow;
  const uint64_t lastColumn = sourceWidth == 0 ? 0 : sourceWidth - 1;

  uint32_t sourceOffset[ColumnChunk];
  uint32_t vectorLoad[Shuffled ? MaxVectors : 1];
  // Aligned for the loads of two vectors' indices at once.
  uint8_t shuffleSpace[Shuffled ? MaxVectors * ShuffleBytes + 31 : 1];
  uint8_t* const vectorShuffle = shuffleSpace + (-reinterpret_cast<uintptr_t>(shuffleSpace) & 31);
  for (uint32_t first = 0; first < destinationWidth; first += ColumnChunk) {
    ColumnStrip strip{};
    strip.sourceOffset = sourceOffset;
    strip.count = std::min(ColumnChunk, destinationWidth - first);
    strip.endsRow = first + strip.count == destinationWidth;
    uint64_t columnAccumulator = first * steps.column;
    for (uint32_t k = 0; k < strip.count; ++k) {
      const uint64_t column = columnAccumulator >> 8;
      sourceOffset[k] = static_cast<uint32_t>(column * bytesPerPixel);
      strip.wordSafeCount += column < lastColumn;
      columnAccumulator += steps.column;
    }
    GatherRow row = wordRow;
    if constexpr (Shuffled) {
      planVectors(strip, bytesPerPixel, uint64_t{sourceWidth} * bytesPerPixel, steps.column,
                  vectorLoad, vectorShuffle);
      if (strip.vectorCount != 0) row = shuffleRows[strip.loadsPerVector - 1];
    }

    const size_t stripBytes = size_t{strip.count} * bytesPerPixel;
    uint8_t* destinationLine = destination + size_t{first} * bytesPerPixel;
    uint64_t rowAccumulator = 0;
    uint64_t previousRow = std::numeric_limits<uint64_t>::max();
    for (int32_t i = 0; i < destinationHeight; ++i) {
      const uint64_t sourceRow = rowAccumulator >> 8;
      if (sourceRow == previousRow) {
        std::memcpy(destinationLine, destinationLine - destinationPitch, stripBytes);
      } else {
        row(source + static_cast<size_t>(sourceRow) * sourcePitch, destinationLine, strip);
      }
      previousRow = sourceRow;
      rowAccumulator += steps.row;
      destinationLine += destinationPitch;
    }
  }
}

// The kernel asked for must be available.
void gatherPicture(ScaleKernel kernel, uint32_t bytesPerPixel, const uint8_t* source,
                   size_t sourcePitch, uint32_t sourceWidth, uint32_t sourceHeight,
                   uint8_t* destination, size_t destinationPitch, int32_t destinationWidth,
                   int32_t destinationHeight) {
  if (emptyCall(bytesPerPixel, destinationWidth, destinationHeight)) return;
  if (!gatherFits(bytesPerPixel, sourceWidth)) {
    stepPicture(bytesPerPixel, source, sourcePitch, sourceWidth, sourceHeight, destination,
                destinationPitch, destinationWidth, destinationHeight);
    return;
  }
  const Steps steps = stepsFor(sourceWidth, sourceHeight, destinationWidth, destinationHeight);
  const GatherVariant& variant = GatherVariants[bytesPerPixel];
  const auto width = static_cast<uint32_t>(destinationWidth);
  const GatherRow* shuffleRows = kernel == ScaleKernel::WideShuffle ? variant.wideShuffleRow
                                 : kernel == ScaleKernel::Shuffle   ? variant.shuffleRow
                                                                    : nullptr;
  if (shuffleRows != nullptr && shuffleRows[0] != nullptr && steps.column != 256) {
    gatherStrips<true>(variant, shuffleRows, steps, source, sourcePitch, sourceWidth, destination,
                       destinationPitch, width, destinationHeight);
  } else {
    gatherStrips<false>(variant, nullptr, steps, source, sourcePitch, sourceWidth, destination,
                        destinationPitch, width, destinationHeight);
  }
}

}  // namespace

const char* scaleKernelName(ScaleKernel kernel) {
  switch (kernel) {
    case ScaleKernel::Stepping:
      return "stepping";
    case ScaleKernel::Gather:
      return "gather";
    case ScaleKernel::Shuffle:
      return "shuffle";
    case ScaleKernel::WideShuffle:
      return "shuffle-avx2";
  }
  return "?";
}

bool scaleKernelAvailable(ScaleKernel kernel) {
#if DS_SHUFFLE_KERNEL
  if (kernel == ScaleKernel::Shuffle) return cpuHasSsse3();
  if (kernel == ScaleKernel::WideShuffle) return cpuHasAvx2();
#else
  if (kernel == ScaleKernel::Shuffle || kernel == ScaleKernel::WideShuffle) return false;
#endif
  return true;
}

namespace {
// The kernel that runs when `kernel` is asked for: the next simpler one where it is unavailable.
ScaleKernel runnableKernel(ScaleKernel kernel) {
  if (kernel == ScaleKernel::WideShuffle && !scaleKernelAvailable(kernel)) {
    kernel = ScaleKernel::Shuffle;
  }
  if (kernel == ScaleKernel::Shuffle && !scaleKernelAvailable(kernel)) kernel = ScaleKernel::Gather;
  return kernel;
}
}  // namespace

ScaleKernel fastestScaleKernel() {
  // Measured on x86-64 and i686 alike: the shuffle beats word gathers wherever it runs. Asked
  // anew on every call (a few loads): the module keeps no state of its own between calls.
  return runnableKernel(ScaleKernel::WideShuffle);
}

void scalePictureWith(ScaleKernel kernel, uint32_t bytesPerPixel, const uint8_t* source,
                      size_t sourcePitch, uint32_t sourceWidth, uint32_t sourceHeight,
                      uint8_t* destination, size_t destinationPitch, int32_t destinationWidth,
                      int32_t destinationHeight) {
  switch (kernel) {
    case ScaleKernel::Stepping:
      stepPicture(bytesPerPixel, source, sourcePitch, sourceWidth, sourceHeight, destination,
                  destinationPitch, destinationWidth, destinationHeight);
      return;
    case ScaleKernel::Gather:
    case ScaleKernel::Shuffle:
    case ScaleKernel::WideShuffle:
      gatherPicture(runnableKernel(kernel), bytesPerPixel, source, sourcePitch, sourceWidth,
                    sourceHeight, destination, destinationPitch, destinationWidth,
                    destinationHeight);
      return;
  }
}

void scalePicture(uint32_t bytesPerPixel, const uint8_t* source, size_t sourcePitch,
                  uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                  size_t destinationPitch, int32_t destinationWidth, int32_t destinationHeight) {
  scalePictureWith(fastestScaleKernel(), bytesPerPixel, source, sourcePitch, sourceWidth,
                   sourceHeight, destination, destinationPitch, destinationWidth,
                   destinationHeight);
}

int32_t ScaleRect(uint32_t bytesPerPixel, const uint8_t* source, uint32_t sourceWidth,
                  uint32_t sourceHeight, uint8_t* destination, int32_t destinationWidth,
                  int32_t destinationHeight, size_t rowPitch) {
  scalePicture(bytesPerPixel, source, rowPitch, sourceWidth, sourceHeight, destination, rowPitch,
               destinationWidth, destinationHeight);
  return 1;
}

}  // namespace ds
