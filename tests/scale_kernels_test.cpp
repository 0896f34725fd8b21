// Every scaler kernel against the trivial reference, in guard-paged pictures: a kernel that
// reads a byte before or after the source rows, or touches one outside the destination
// rectangle, faults or leaves a changed byte behind. The destination is fenced either as a whole
// or row by row, with an inaccessible page right after each row's last byte (or before its
// first), where a kernel's last vector of a row would overrun.
#include "render/scale_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "render/frame_view.h"
#include "render/geometry.h"
#include "render/row_stores.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/reference.h"
#include "tests/support/scale_shapes.h"
#include "tests/support/seeded_rounds.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

using Placement = GuardedBuffer::Placement;

// Where the destination's guard pages lie: at one end of the whole picture or of every row. The
// source is always fenced as a whole, at the same end.
struct Layout {
  Placement placement;
  bool eachRow;
};

struct Geometry {
  uint32_t bytesPerPixel;
  uint32_t sourceWidth, sourceHeight;
  int32_t destinationWidth, destinationHeight;
  size_t sourcePitch, destinationPitch;  // bytes; at least one row of pixels
  std::optional<ScaleWindow> window{};   // the part drawn; none: the whole destination
};

// Every pixel size the core draws, and 5, which no door hands over and every kernel steps.
constexpr uint32_t ScaledPixelSizes[] = {1, 2, 3, 4, 5, 6, 8, 12, 16};

uint32_t randomPixelSize(std::mt19937& random) {
  return ScaledPixelSizes[random() % std::size(ScaledPixelSizes)];
}

// A window somewhere inside the destination, a single pixel now and then.
ScaleWindow randomWindow(std::mt19937& random, const Geometry& g) {
  const auto width = static_cast<uint32_t>(g.destinationWidth);
  const auto height = static_cast<uint32_t>(g.destinationHeight);
  ScaleWindow window;
  window.x = random() % width;
  window.y = random() % height;
  const bool onePixel = random() % 4 == 0;
  window.width = onePixel ? 1 : 1 + random() % (width - window.x);
  window.height = onePixel ? 1 : 1 + random() % (height - window.y);
  return window;
}

// Bytes from the first pixel of row 0 to the last pixel of the last row, padding in between.
size_t pictureBytes(size_t pitch, uint64_t width, uint64_t height, uint32_t bytesPerPixel) {
  return height == 0 ? 0 : pitch * (height - 1) + width * bytesPerPixel;
}

// Noise in whole words (splitmix64): pictures of tens of megabytes are filled many times.
void fillNoise(uint8_t* bytes, size_t count, uint64_t& state) {
  for (size_t i = 0; i < count; i += 8) {
    uint64_t word = (state += 0x9E3779B97F4A7C15u);
    word = (word ^ (word >> 30)) * 0xBF58476D1CE4E5B9u;
    word = (word ^ (word >> 27)) * 0x94D049BB133111EBu;
    word ^= word >> 31;
    std::memcpy(bytes + i, &word, std::min<size_t>(8, count - i));
  }
}

// One geometry's pictures, made once for all its layouts and kernels: the source's noise, and
// the rows the reference draws from it, packed.
struct Pictures {
  Pictures(const Geometry& g, uint64_t seed)
      : rows(static_cast<size_t>(std::max(g.destinationHeight, 0))),
        rowBytes(static_cast<size_t>(std::max(g.destinationWidth, 0)) * g.bytesPerPixel),
        source(pictureBytes(g.sourcePitch, g.sourceWidth, g.sourceHeight, g.bytesPerPixel)),
        referenceRows(rows * rowBytes) {
    fillNoise(source.data(), source.size(), seed);
    referenceScale(g.bytesPerPixel, source.data(), g.sourcePitch, g.sourceWidth, g.sourceHeight,
                   referenceRows.data(), rowBytes, g.destinationWidth, g.destinationHeight);
  }

  size_t rows, rowBytes;
  std::vector<uint8_t> source, referenceRows;
};

// The source fenced as a whole at one end, and read-only: a kernel that writes into it faults.
struct GuardedSource {
  GuardedSource(const Pictures& pictures, Placement placement)
      : picture(pictures.source.size(), placement) {
    std::memcpy(picture.data(), pictures.source.data(), pictures.source.size());
    picture.makeReadOnly();
  }

  GuardedBuffer picture;
};

// One geometry's destination in one layout: its noise and expected bytes are made once, then
// each kernel draws into it, the noise put back first. The destination's padding and row tails
// are noise that must come out unchanged.
class Scene {
 public:
  Scene(const Geometry& g, Layout layout, const GuardedSource& source, const Pictures& pictures,
        uint64_t seed)
      : g_(g),
        layout_(layout),
        source_(source),
        destination_({pictures.rows, pictures.rowBytes, g.destinationPitch, layout.eachRow},
                     layout.placement),
        spans_(destination_.spans()) {
    before_.resize(destination_.size());
    for (const GuardedBuffer::Span& span : spans_) {
      fillNoise(before_.data() + span.offset, span.bytes, seed);
    }
    // The whole picture's rows, cropped to the window: nothing else may change.
    expected_ = before_;
    const ScaleWindow window = g.window.value_or(
        ScaleWindow{0, 0, static_cast<uint32_t>(pictures.rowBytes / g.bytesPerPixel),
                    static_cast<uint32_t>(pictures.rows)});
    const size_t windowOffset = size_t{window.x} * g.bytesPerPixel;
    for (size_t row = window.y; row < window.y + size_t{window.height}; ++row) {
      std::memcpy(expected_.data() + row * destination_.pitch() + windowOffset,
                  pictures.referenceRows.data() + row * pictures.rowBytes + windowOffset,
                  size_t{window.width} * g.bytesPerPixel);
    }
  }

  ::testing::AssertionResult drawnBy(ScaleKernel kernel, RowStores stores) {
    for (const GuardedBuffer::Span& span : spans_) {
      std::memcpy(destination_.data() + span.offset, before_.data() + span.offset, span.bytes);
    }
    const auto sourcePitch = static_cast<ptrdiff_t>(g_.sourcePitch);
    const auto destinationPitch = static_cast<ptrdiff_t>(destination_.pitch());
    if (g_.window) {
      scalePictureWith(kernel, g_.bytesPerPixel, source_.picture.data(), sourcePitch,
                       g_.sourceWidth, g_.sourceHeight, destination_.data(), destinationPitch,
                       g_.destinationWidth, g_.destinationHeight, *g_.window, stores);
    } else if (stores == RowStores::Streaming) {
      scalePictureWith(kernel, g_.bytesPerPixel, source_.picture.data(), sourcePitch,
                       g_.sourceWidth, g_.sourceHeight, destination_.data(), destinationPitch,
                       g_.destinationWidth, g_.destinationHeight,
                       ScaleWindow{0, 0, static_cast<uint32_t>(g_.destinationWidth),
                                   static_cast<uint32_t>(g_.destinationHeight)},
                       stores);
    } else {
      scalePictureWith(kernel, g_.bytesPerPixel, source_.picture.data(), sourcePitch,
                       g_.sourceWidth, g_.sourceHeight, destination_.data(), destinationPitch,
                       g_.destinationWidth, g_.destinationHeight);
    }
    for (const GuardedBuffer::Span& span : spans_) {
      const uint8_t* actual = destination_.data() + span.offset;
      const uint8_t* expected = expected_.data() + span.offset;
      if (std::memcmp(actual, expected, span.bytes) == 0) continue;
      const size_t at =
          static_cast<size_t>(std::mismatch(actual, actual + span.bytes, expected).first - actual);
      const size_t offset = span.offset + at;
      const size_t column = offset % destination_.pitch();
      return ::testing::AssertionFailure()
             << "destination row " << offset / destination_.pitch() << ", byte " << column
             << (column < size_t(g_.destinationWidth) * g_.bytesPerPixel ? " (a pixel)"
                                                                         : " (padding)")
             << " is " << int{actual[at]} << ", expected " << int{expected[at]};
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::Message describe(ScaleKernel kernel, RowStores stores) const {
    ::testing::Message message;
    message << scaleKernelName(kernel) << (stores == RowStores::Streaming ? " streamed" : " cached")
            << " bpp " << g_.bytesPerPixel << " " << g_.sourceWidth << "x" << g_.sourceHeight
            << " (pitch " << g_.sourcePitch << ") -> " << g_.destinationWidth << "x"
            << g_.destinationHeight << " (pitch " << destination_.pitch() << "), ";
    if (g_.window) {
      message << "window " << g_.window->x << "," << g_.window->y << " " << g_.window->width << "x"
              << g_.window->height << ", ";
    }
    message << (layout_.eachRow ? "each destination row" : "both pictures") << " flush "
            << (layout_.placement == Placement::FlushStart ? "at its start" : "at its end")
            << " with a guard page";
    return message;
  }

 private:
  Geometry g_;
  Layout layout_;
  const GuardedSource& source_;
  GuardedBuffer destination_;
  std::vector<GuardedBuffer::Span> spans_;
  std::vector<uint8_t> before_, expected_;
};

// Streamed rows are drawn by the shuffle kernels' own rows with streaming stores at every
// vector on its alignment; the row ends, where the fences lie, are where they would overrun.
std::vector<RowStores> storesHere() {
  std::vector<RowStores> stores{RowStores::Cached};
  if (streamingStoresAvailable()) stores.push_back(RowStores::Streaming);
  return stores;
}

// Every kernel given, with each kind of stores, in every layout. Stops at the first difference.
::testing::AssertionResult kernelsMatchReference(std::span<const ScaleKernel> kernels,
                                                 const Geometry& g, uint64_t seed) {
  const Pictures pictures(g, seed);
  for (const Placement placement : {Placement::FlushStart, Placement::FlushEnd}) {
    const GuardedSource source(pictures, placement);
    for (const bool eachRow : {false, true}) {
      Scene scene(g, {placement, eachRow}, source, pictures, seed + 1);
      for (ScaleKernel kernel : kernels) {
        for (RowStores stores : storesHere()) {
          if (::testing::AssertionResult same = scene.drawnBy(kernel, stores); !same) {
            return same << "\n  " << scene.describe(kernel, stores);
          }
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A width whose row is near a multiple of 16, 32 or 64 bytes, where word loops change gear.
uint32_t widthNearBoundary(std::mt19937& random, uint32_t bytesPerPixel) {
  static constexpr uint32_t Boundaries[] = {16, 32, 64};
  const uint32_t boundary = Boundaries[random() % 3] * (1 + random() % 3);
  const int64_t bytes = int64_t{boundary} + static_cast<int64_t>(random() % 13) - 6;
  return static_cast<uint32_t>(std::max<int64_t>(1, bytes / bytesPerPixel));
}

Geometry randomGeometry(std::mt19937& random) {
  Geometry g{};
  g.bytesPerPixel = randomPixelSize(random);
  g.sourceWidth = widthNearBoundary(random, g.bytesPerPixel);
  switch (random() % 4) {
    case 0:  // shrink
      g.destinationWidth = static_cast<int32_t>(1 + random() % g.sourceWidth);
      break;
    case 1:  // enlarge
      g.destinationWidth = static_cast<int32_t>(g.sourceWidth + random() % (3 * g.sourceWidth));
      break;
    case 2:  // a step of exactly 256 that still drops columns: sizes a little apart
      g.destinationWidth =
          static_cast<int32_t>(std::max<uint32_t>(1, g.sourceWidth - g.sourceWidth / 300));
      break;
    default:
      g.destinationWidth = static_cast<int32_t>(widthNearBoundary(random, g.bytesPerPixel));
      break;
  }
  g.sourceHeight = 1 + random() % 9;
  g.destinationHeight = static_cast<int32_t>(1 + random() % 14);  // shrinks and enlarges
  g.sourcePitch = g.sourceWidth * g.bytesPerPixel + random() % 9;
  g.destinationPitch = static_cast<size_t>(g.destinationWidth) * g.bytesPerPixel + random() % 9;
  return g;
}

// Shapes that once came out wrong from a kernel, each as it was found with a note of what went
// wrong, checked before the seeded rounds. A failing round's geometry gets its row here.
struct PastFailure {
  const char* note;
  Geometry geometry;
};
const std::vector<PastFailure> PastFailures = {};  // none so far

TEST(ScaleKernels, MatchTheReferenceOnSeededGeometries) {
  for (const PastFailure& failure : PastFailures) {
    SCOPED_TRACE(failure.note);
    ASSERT_TRUE(kernelsMatchReference(AllScaleKernels, failure.geometry, 1));
  }
  runSeededRounds(2500, [](std::mt19937& random, int64_t) {
    const Geometry g = randomGeometry(random);
    ASSERT_TRUE(kernelsMatchReference(AllScaleKernels, g, random()));
  });
}

// A window drawn alone equals the whole picture there, and nothing outside it is written, where
// a word wider than the pixel or a whole vector would reach past the window's last column.
TEST(ScaleKernels, WindowsMatchTheWholePictureCropped) {
  runSeededRounds(1500, [](std::mt19937& random, int64_t) {
    Geometry g = randomGeometry(random);
    g.window = randomWindow(random, g);
    ASSERT_TRUE(kernelsMatchReference(AllScaleKernels, g, random()));
  });
  // Windows of rows wider than a strip of the column table, and the whole picture as a window.
  for (const ScaleWindow window :
       {ScaleWindow{4090, 1, 10, 2}, ScaleWindow{1, 0, 8190, 3}, ScaleWindow{0, 0, 8193, 3}}) {
    for (uint32_t bytesPerPixel : {3u, 16u}) {
      const Geometry g{bytesPerPixel,
                       5000,
                       3,
                       8193,
                       3,
                       5000 * bytesPerPixel + 1,
                       8193 * size_t{bytesPerPixel} + 3,
                       window};
      ASSERT_TRUE(kernelsMatchReference(AllScaleKernels, g, window.x + bytesPerPixel));
    }
  }
}

// Rows of hundreds to thousands of pixels, where the shuffle kernels repeat the windows of an
// earlier period of vectors and the row's end moves the last windows back.
constexpr ScaleKernel ShuffleKernels[] = {ScaleKernel::Ssse3, ScaleKernel::Avx2};

TEST(ScaleKernels, MatchTheReferenceOnWideRows) {
  runSeededRounds(300, [](std::mt19937& random, int64_t) {
    Geometry g{};
    g.bytesPerPixel = randomPixelSize(random);
    g.sourceWidth = 200 + random() % 2800;
    const uint32_t shrinkOrEnlarge = random() % 3;
    g.destinationWidth = static_cast<int32_t>(
        shrinkOrEnlarge == 0   ? g.sourceWidth / 2 + random() % (g.sourceWidth / 2)  // to 2 : 1
        : shrinkOrEnlarge == 1 ? 1 + random() % g.sourceWidth
                               : g.sourceWidth + random() % g.sourceWidth);
    g.sourceHeight = 1 + random() % 3;
    g.destinationHeight = static_cast<int32_t>(1 + random() % 3);
    g.sourcePitch = g.sourceWidth * g.bytesPerPixel + random() % 9;
    g.destinationPitch = static_cast<size_t>(g.destinationWidth) * g.bytesPerPixel + random() % 9;
    ASSERT_TRUE(kernelsMatchReference(ShuffleKernels, g, random()));
  });
}

// Pitches of whole 32-byte blocks, where the shuffle kernels gather the bytes before the first
// block boundary of each row by words and put their vectors on the boundaries: windows whose
// first byte falls anywhere in a block, also inside a pixel.
TEST(ScaleKernels, MatchTheReferenceWhereVectorsStartOnBlocks) {
  runSeededRounds(400, [](std::mt19937& random, int64_t) {
    Geometry g{};
    g.bytesPerPixel = randomPixelSize(random);
    g.sourceWidth = 8 + random() % 700;
    g.destinationWidth = static_cast<int32_t>(
        random() % 2 == 0 ? g.sourceWidth / 2 + random() % (g.sourceWidth / 2 + 1)  // to 2 : 1
                          : g.sourceWidth + random() % g.sourceWidth);
    g.sourceHeight = 1 + random() % 3;
    g.destinationHeight = static_cast<int32_t>(1 + random() % 4);
    g.sourcePitch = g.sourceWidth * g.bytesPerPixel + random() % 9;
    const size_t rowBytes = static_cast<size_t>(g.destinationWidth) * g.bytesPerPixel;
    g.destinationPitch = (rowBytes + 31 + 32 * (random() % 2)) / 32 * 32;
    const auto width = static_cast<uint32_t>(g.destinationWidth);
    ScaleWindow window{static_cast<uint32_t>(random() % std::min<uint32_t>(width, 40)), 0, 0,
                       static_cast<uint32_t>(g.destinationHeight)};
    window.width = width - window.x - random() % std::max<uint32_t>(1, (width - window.x) / 4);
    g.window = window;
    ASSERT_TRUE(kernelsMatchReference(ShuffleKernels, g, random()));
  });
}

TEST(ScaleKernels, MatchTheReferenceOnEdgeShapes) {
  // One source pixel or row, one destination pixel, rows wider than the column table (4096),
  // and equal sizes, at the pixel sizes that have their own row routines and one that has not.
  const struct {
    uint32_t sourceWidth, sourceHeight;
    int32_t destinationWidth, destinationHeight;
  } EdgeShapes[] = {
      {1, 1, 1, 1},       {1, 1, 9, 3},        {2, 3, 1, 1},       {2, 1, 7, 2},
      {7, 5, 3, 2},       {5, 4, 5, 4},        {9000, 2, 4500, 2}, {4100, 2, 4097, 3},
      {5000, 3, 8193, 5}, {12000, 1, 4096, 1}, {300, 4, 299, 4},   {3, 2, 4099, 2},
      {4000, 2, 2049, 2}, {2049, 3, 2048, 3},
  };
  for (const auto& s : EdgeShapes) {
    for (uint32_t bytesPerPixel : ScaledPixelSizes) {
      const Geometry g{bytesPerPixel,
                       s.sourceWidth,
                       s.sourceHeight,
                       s.destinationWidth,
                       s.destinationHeight,
                       s.sourceWidth * bytesPerPixel + 1,
                       static_cast<size_t>(s.destinationWidth) * bytesPerPixel + 3};
      ASSERT_TRUE(kernelsMatchReference(AllScaleKernels, g, s.sourceWidth + bytesPerPixel));
    }
  }
}

// What the benchmarks time: the scaler's own shapes, and the rectangle of every whole-frame
// case, in every pixel size timed at that frame size, with the frames' row pitch.
TEST(ScaleKernels, MatchTheReferenceOnTheBenchmarkedShapes) {
  std::set<std::tuple<uint32_t, FrameSize, int32_t, int32_t>> shapes;
  for (const ScalerShape& s : BenchScalerShapes) {
    forEachBenchPixelSize(s.source, [&](uint32_t bytesPerPixel) {
      shapes.insert({bytesPerPixel, s.source, s.destinationWidth, s.destinationHeight});
    });
  }
  for (const FrameSize& size : BenchFrameSizes) {
    forEachFrameCase([&](const FrameCase& c) {
      const Rect rect =
          layoutComposition(size.width, size.height, c.progress.value, c.corner.bit, c.options())
              .stretchRect;
      forEachBenchPixelSize(size, [&](uint32_t bytesPerPixel) {
        shapes.insert({bytesPerPixel, size, rect.width, rect.height});
      });
    });
  }
  for (const auto& [bytesPerPixel, source, destinationWidth, destinationHeight] : shapes) {
    const size_t pitch = static_cast<size_t>(rowPitchFor(source.width, bytesPerPixel));
    const Geometry g{bytesPerPixel,
                     static_cast<uint32_t>(source.width),
                     static_cast<uint32_t>(source.height),
                     destinationWidth,
                     destinationHeight,
                     pitch,
                     pitch};
    ASSERT_TRUE(kernelsMatchReference(AllScaleKernels, g, destinationWidth));
  }
}

TEST(ScaleKernels, TheShufflesRunWhereverTheProcessorHasThem) {
  // Otherwise the tests above would check the word gather twice and call it a shuffle.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  const bool ssse3 = __builtin_cpu_supports("ssse3");
  const bool avx2 = __builtin_cpu_supports("avx2");
  EXPECT_EQ(scaleKernelAvailable(ScaleKernel::Ssse3), ssse3);
  EXPECT_EQ(scaleKernelAvailable(ScaleKernel::Avx2), avx2);
  EXPECT_EQ(fastestScaleKernel(), avx2    ? ScaleKernel::Avx2
                                  : ssse3 ? ScaleKernel::Ssse3
                                          : ScaleKernel::Gather);
#else
  EXPECT_FALSE(scaleKernelAvailable(ScaleKernel::Ssse3));
  EXPECT_FALSE(scaleKernelAvailable(ScaleKernel::Avx2));
#endif
  EXPECT_TRUE(scaleKernelAvailable(ScaleKernel::Stepping));
  EXPECT_TRUE(scaleKernelAvailable(ScaleKernel::Gather));
}

// No rows, no columns or no bytes per pixel: the source lies wholly in a guard page's shadow,
// and the destination must come out as the reference leaves it (untouched).
TEST(ScaleKernels, EmptyDestinationsMatchTheReference) {
  const struct {
    uint32_t bytesPerPixel;
    int32_t width, height;
  } EmptyCases[] = {{3, 0, 3}, {3, 3, 0}, {3, -2, 3}, {3, 3, -2}, {0, 4, 4}};
  constexpr size_t Pitch = 16;
  constexpr size_t DestinationBytes = 4 * Pitch;
  GuardedBuffer noSource(0);
  GuardedBuffer destination(DestinationBytes);
  std::vector<uint8_t> noise(DestinationBytes);
  uint64_t seed = 5;
  fillNoise(noise.data(), noise.size(), seed);
  for (const auto& c : EmptyCases) {
    std::vector<uint8_t> expected = noise;
    referenceScale(c.bytesPerPixel, noSource.data(), Pitch, 5, 5, expected.data(), Pitch, c.width,
                   c.height);
    for (ScaleKernel kernel : AllScaleKernels) {
      SCOPED_TRACE(::testing::Message() << scaleKernelName(kernel) << " bpp " << c.bytesPerPixel
                                        << " 5x5 -> " << c.width << "x" << c.height);
      std::memcpy(destination.data(), noise.data(), DestinationBytes);
      scalePictureWith(kernel, c.bytesPerPixel, noSource.data(), Pitch, 5, 5, destination.data(),
                       Pitch, c.width, c.height);
      EXPECT_TRUE(sameBytes(destination.data(), expected.data(), DestinationBytes, "destination"));
    }
  }
}

}  // namespace
}  // namespace ds::test
