#include "render/scale_rect.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "render/scale_kernels.h"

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

// --- Gather: one skeleton (steps, column table, rows) and a row routine per pixel size. ---

// Destination columns whose source offsets are tabled at once, on the stack (16 KiB). Wider
// destinations are drawn in strips of this many columns, each strip over all rows.
constexpr uint32_t ColumnChunk = 4096;

struct ColumnStrip {
  const uint32_t* sourceOffset;  // byte offset of the sampled pixel in its source row, per column
  uint32_t count;                // columns in the strip
  // Leading columns that sample anything but the last source pixel; a word wider than the pixel
  // loaded there stays inside the source row. Indices only grow, so the rest, all sampling the
  // last pixel, form the strip's tail.
  uint32_t wordSafeCount;
  bool endsRow;  // the strip's last column is the row's last: no byte may be written after it
};

using GatherRow = void (*)(const uint8_t* sourceRow, uint8_t* destination,
                           const ColumnStrip& strip);

// Pixels of N bytes moved as Words (sizeof(Word) >= N, at most one pixel wider). A wider word
// writes bytes of the next pixel, which is written afterwards; only the row's last pixel is
// stored exactly. Its load may likewise reach into the next source pixel, so the last source
// pixel is read exactly, once per row.
template <uint32_t N, typename Word>
void gatherRow(const uint8_t* sourceRow, uint8_t* destination, const ColumnStrip& strip) {
  constexpr bool wider = sizeof(Word) > N;
  static_assert(sizeof(Word) >= N && sizeof(Word) - N < N);
  const uint32_t* offset = strip.sourceOffset;
  const uint32_t wordEnd = wider && strip.endsRow ? strip.count - 1 : strip.count;
  const uint32_t bodyEnd = std::min(strip.wordSafeCount, wordEnd);
  auto copy = [&](uint32_t j) {
    Word pixel;
    std::memcpy(&pixel, sourceRow + offset[j], sizeof(Word));
    std::memcpy(destination + N * j, &pixel, sizeof(Word));
  };
  uint32_t j = 0;
  for (; j + 4 <= bodyEnd; j += 4) {
    copy(j);
    copy(j + 1);
    copy(j + 2);
    copy(j + 3);
  }
  for (; j < bodyEnd; ++j) copy(j);
  if (j < wordEnd) {
    Word lastPixel{};
    std::memcpy(&lastPixel, sourceRow + offset[j], N);
    for (; j < wordEnd; ++j) std::memcpy(destination + N * j, &lastPixel, sizeof(Word));
  }
  if (wider && strip.endsRow) std::memcpy(destination + N * j, sourceRow + offset[j], N);
}

// A step of exactly 256 samples the first columns one by one: a plain block move.
template <uint32_t N>
void copyRow(const uint8_t* sourceRow, uint8_t* destination, const ColumnStrip& strip) {
  std::memcpy(destination, sourceRow + strip.sourceOffset[0], size_t{N} * strip.count);
}

struct GatherVariant {
  GatherRow sampledRow;
  GatherRow identityRow;
};

// Indexed by bytes per pixel.
constexpr GatherVariant GatherVariants[] = {
    {nullptr, nullptr},
    {gatherRow<1, uint8_t>, copyRow<1>},
    {gatherRow<2, uint16_t>, copyRow<2>},
    {gatherRow<3, uint32_t>, copyRow<3>},
    {gatherRow<4, uint32_t>, copyRow<4>},
};

bool gatherFits(uint32_t bytesPerPixel, uint32_t sourceWidth) {
  constexpr auto variants = sizeof(GatherVariants) / sizeof(GatherVariants[0]);
  return bytesPerPixel < variants &&
         uint64_t{sourceWidth} * bytesPerPixel <= std::numeric_limits<uint32_t>::max();
}

void gatherPicture(uint32_t bytesPerPixel, const uint8_t* source, size_t sourcePitch,
                   uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                   size_t destinationPitch, int32_t destinationWidth, int32_t destinationHeight) {
  if (emptyCall(bytesPerPixel, destinationWidth, destinationHeight)) return;
  if (!gatherFits(bytesPerPixel, sourceWidth)) {
    stepPicture(bytesPerPixel, source, sourcePitch, sourceWidth, sourceHeight, destination,
                destinationPitch, destinationWidth, destinationHeight);
    return;
  }
  const Steps steps = stepsFor(sourceWidth, sourceHeight, destinationWidth, destinationHeight);
  const GatherVariant& variant = GatherVariants[bytesPerPixel];
  const GatherRow row = steps.column == 256 ? variant.identityRow : variant.sampledRow;
  const uint64_t lastColumn = sourceWidth == 0 ? 0 : sourceWidth - 1;
  const auto width = static_cast<uint32_t>(destinationWidth);

  uint32_t sourceOffset[ColumnChunk];
  for (uint32_t first = 0; first < width; first += ColumnChunk) {
    ColumnStrip strip{sourceOffset, std::min(ColumnChunk, width - first), 0, false};
    strip.endsRow = first + strip.count == width;
    uint64_t columnAccumulator = first * steps.column;
    for (uint32_t k = 0; k < strip.count; ++k) {
      const uint64_t column = columnAccumulator >> 8;
      sourceOffset[k] = static_cast<uint32_t>(column * bytesPerPixel);
      strip.wordSafeCount += column < lastColumn;
      columnAccumulator += steps.column;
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

}  // namespace

const char* scaleKernelName(ScaleKernel kernel) {
  switch (kernel) {
    case ScaleKernel::Stepping:
      return "stepping";
    case ScaleKernel::Gather:
      return "gather";
  }
  return "?";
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
      gatherPicture(bytesPerPixel, source, sourcePitch, sourceWidth, sourceHeight, destination,
                    destinationPitch, destinationWidth, destinationHeight);
      return;
  }
}

void scalePicture(uint32_t bytesPerPixel, const uint8_t* source, size_t sourcePitch,
                  uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                  size_t destinationPitch, int32_t destinationWidth, int32_t destinationHeight) {
  gatherPicture(bytesPerPixel, source, sourcePitch, sourceWidth, sourceHeight, destination,
                destinationPitch, destinationWidth, destinationHeight);
}

int32_t ScaleRect(uint32_t bytesPerPixel, const uint8_t* source, uint32_t sourceWidth,
                  uint32_t sourceHeight, uint8_t* destination, int32_t destinationWidth,
                  int32_t destinationHeight, size_t rowPitch) {
  scalePicture(bytesPerPixel, source, rowPitch, sourceWidth, sourceHeight, destination, rowPitch,
               destinationWidth, destinationHeight);
  return 1;
}

}  // namespace ds
