// The scaler's shared skeleton, for render/ only: the steps, a strip of destination columns with
// its column table, and the row routines that draw one row of a strip. The shuffle kernels'
// files are built for their instruction sets (-mssse3, -mavx2), so this header holds no code: an
// inline function compiled there could be the copy the linker keeps for every caller, and fault
// on a processor without those instructions. The shared code lives in scale_generic.cpp, built
// for the plain target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/row_stores.h"
#include "render/scale_rect.h"

namespace ds::gather {

// Destination columns tabled at once, on the stack: 16 KiB of offsets and, for the shuffle
// kernels, 20 KiB of windows and indices. Wider destinations are drawn in strips of this many
// columns, each strip over all rows. Rows of up to 4096 columns are drawn in one pass: a frame
// drawn in two strips measured a fifth to a quarter slower once it no longer fits the caches
// (3840 x 2160), each pass reading parts of rows.
constexpr uint32_t ColumnChunk = 4096;
constexpr uint32_t ShuffleBytes = 16;  // one SSE register
// The boundary the strips' first vectors are put on, where the rows allow: one store of a pair
// of vectors with AVX2.
constexpr uint32_t VectorLeadAlignment = 32;
// The byte shuffles serve pixels of up to 4 bytes: their tables are sized for it, and a wider
// pixel is one or a few whole loads of its own (VectorPixelBytes).
constexpr uint32_t MaxShufflePixelBytes = 4;
constexpr uint32_t MaxVectors = ColumnChunk * MaxShufflePixelBytes / ShuffleBytes;
// The word gather takes every pixel size up to this one, each pixel one or two words.
constexpr uint32_t MaxGatherPixelBytes = 16;
// Pixels of this size are one vector register each: the shuffle kernels' files move them with one
// 16-byte load and store.
constexpr uint32_t VectorPixelBytes = 16;

// Steps are kept in 64 bits: 256 * size overflows 32 bits from 2^24 pixels on, and indices are
// the whole integer part of the accumulator, so pictures of any size that fits in memory step
// without overflow (an accumulator never exceeds 256 * source size < 2^40 + 2^32).
struct Steps {
  uint64_t column;
  uint64_t row;
};

struct ColumnStrip {
  const uint32_t* sourceOffset;  // byte offset of the sampled pixel in its source row, per column
  uint32_t count;                // columns in the strip
  // Leading columns that sample anything but the last source pixel; a word wider than the pixel
  // loaded there stays inside the source row. Indices only grow, so the rest, all sampling the
  // last pixel, form the strip's tail.
  uint32_t wordSafeCount;
  bool endsRow;  // the strip's last column is the row's last: no byte may be written after it
  // The shuffle kernels' view of the strip's 16 * vectorCount destination bytes from vectorLead
  // on: each 16 of them come from a window of loadsPerVector * 16 source bytes inside the source
  // row, picked by one shuffle of 16 indices into the window.
  const uint32_t* vectorLoad;    // start of each vector's window in the source row
  const uint8_t* vectorShuffle;  // 16 indices per vector, 16-byte aligned (32 at even vectors)
  uint32_t vectorCount;
  uint32_t loadsPerVector;
  // Destination bytes before the first vector, drawn by words: where every row's start keeps its
  // place in a 32-byte block, the vectors then fall on 32-byte boundaries, so that streamed rows
  // are streamed whole and no vector store splits a cache line.
  uint32_t vectorLead;
};

// Draws one destination row of the strip from one source row.
using Row = void (*)(const uint8_t* sourceRow, uint8_t* destination, const ColumnStrip& strip);

// Pixels of this size are half a vector register each: the shuffle kernels' files store them two
// at a time.
constexpr uint32_t HalfVectorPixelBytes = 8;

// A shuffle kernel's row routines by bytes per pixel (1 to 4; row 0 is unused) and by loads per
// vector (1 and 2), its row of 16-byte pixels, one vector load and store each, and its row of
// 8-byte pixels, two per vector store (null: gathered by words).
struct ShuffleRows {
  Row row[MaxShufflePixelBytes + 1][2];
  Row vectorPixelRow;
  Row halfVectorPixelRow;
};

using Window = ScaleWindow;

// Each in a file of its own built for its instruction set (DS_HAVE_X86_KERNELS: x86 with GCC or
// Clang), to run only where the processor has it.
extern const ShuffleRows Ssse3Rows;
extern const ShuffleRows Avx2Rows;
// The same rows with streaming stores wherever a vector store falls on its own alignment (16
// bytes, 32 for AVX2's pairs), ordinary ones elsewhere: for outputs too large for the caches,
// where they spare the read of every destination line before it is written. Rows of 8-byte
// pixels that do not start at a 16-byte boundary, and the words at a row's end, keep ordinary
// stores. The caller fences them.
extern const ShuffleRows Ssse3StreamedRows;
extern const ShuffleRows Avx2StreamedRows;

// The word gather of the strip's columns from `done` on, for the shuffle rows: they draw whole
// vectors and leave the rest of the strip (the row's last bytes, a partly built vector) to it.
// `stripStart` is the destination of the strip's first column. Pixel sizes 1 to 4.
template <uint32_t N>
void gatherTail(uint32_t done, const uint8_t* sourceRow, uint8_t* stripStart,
                const ColumnStrip& strip);

// The word gather of the pixels that hold the strip's vectorLead bytes, the last one stored
// exactly, so that every byte it writes is final: called before the vectors, it writes none of
// theirs that they do not write alike.
template <uint32_t N>
void gatherHead(const uint8_t* sourceRow, uint8_t* stripStart, const ColumnStrip& strip);

// The bytes the processor fetches at once: a row's prefetches are this far apart.
constexpr size_t CacheLineBytes = 64;

// The stepping rule as written, any pixel size. `destination` is the whole rectangle's first
// pixel; only `window`, which lies inside it, is drawn. Pitches are signed.
void stepPicture(uint32_t bytesPerPixel, const uint8_t* source, ptrdiff_t sourcePitch,
                 uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                 ptrdiff_t destinationPitch, int32_t destinationWidth, int32_t destinationHeight,
                 const Window& window);

// The same pixels by the gather skeleton: with `shuffleRows` (whose processor the caller has
// checked) wherever they serve, by words elsewhere and where they are null. Pictures the gather
// does not take (pixel sizes of no table entry, rows of 4 GiB or more) are stepped. A row that
// repeats the one above is copied from it by `repeatRow` (a writer of row_stores.h: the streamed
// rows' own stores). With `prefetchNextSourceRow`, for pictures far larger than the caches, the
// source row the next destination row samples is prefetched after each row is drawn.
void gatherPicture(const ShuffleRows* shuffleRows, uint32_t bytesPerPixel, const uint8_t* source,
                   ptrdiff_t sourcePitch, uint32_t sourceWidth, uint32_t sourceHeight,
                   uint8_t* destination, ptrdiff_t destinationPitch, int32_t destinationWidth,
                   int32_t destinationHeight, const Window& window, RowWriter repeatRow,
                   bool prefetchNextSourceRow);

}  // namespace ds::gather
