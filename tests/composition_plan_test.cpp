// The plan a GPU door draws from, against the core's own drawing: a frame drawn by looking
// pixels up as the plan says must be the frame renderTransition draws, byte for byte.
#include "render/composition_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interface/effect_bits.h"
#include "render/frame_view.h"
#include "render/scale_rect.h"
#include "render/transition_call.h"
#include "tests/support/reference.h"

namespace ds::test {
namespace {

// Pixels that name their source and place, so a wrong lookup cannot go unseen.
uint32_t codedPixel(PlannedSource source, int32_t x, int32_t y) {
  // The top bit tells the source, the bits from 16 up the row and the low 16 bits the column:
  // SourceB at x 3, y 2 gives 0x80020003. The fields stay apart only while x is below 65536 and y
  // below 32768, which a larger test size would have to respect.
  return (source == PlannedSource::SourceB ? 0x80000000u : 0u) | static_cast<uint32_t>(y) << 16 |
         static_cast<uint32_t>(x);
}

std::vector<uint32_t> codedFrame(PlannedSource source, int32_t width, int32_t height) {
  std::vector<uint32_t> frame;
  // Row after row with no padding, the order in which drawnFromPlan pushes its pixels too, so
  // whole vectors can be compared.
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) frame.push_back(codedPixel(source, x, y));
  }
  return frame;
}

// What a shader given the plan and its index tables draws.
std::vector<uint32_t> drawnFromPlan(const CompositionPlan& plan, int32_t width, int32_t height) {
  std::vector<uint32_t> columns;
  std::vector<uint32_t> rows;
  const Rect& rect = plan.stretchRect;
  // The full frame width is sampled down to the rectangle's width, so columns is indexed by the
  // offset within the rectangle and yields a column of the stretched picture.
  sampledIndices(static_cast<uint32_t>(width), static_cast<uint32_t>(rect.width), columns);
  sampledIndices(static_cast<uint32_t>(height), static_cast<uint32_t>(rect.height), rows);
  std::vector<uint32_t> frame;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Half-open on both axes, so an empty rectangle holds no pixel and every pixel comes from
      // the background.
      const bool inside =
          x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
      // The tables are read only when inside is true; elsewhere x - rect.x could be negative or
      // past their end. With rect.x 4 and width 3, x 5 reads columns[1], while a background pixel
      // keeps its own frame position.
      frame.push_back(inside ? codedPixel(plan.stretched, static_cast<int32_t>(columns[x - rect.x]),
                                          static_cast<int32_t>(rows[y - rect.y]))
                             : codedPixel(plan.background, x, y));
    }
  }
  return frame;
}

TEST(CompositionPlan, DrawsWhatTheCoreDrawsForEveryCornerDirectionAndProgress) {
  const struct {
    int32_t width;
    int32_t height;
  } sizes[] = {{1, 1}, {7, 5}, {2, 9}, {33, 17}, {256, 3}};
  // The end points, values on either side of them, one whose single-precision product with the
  // width rounds up in float (10 * 0.7f), and NaN.
  const float progresses[] = {0.0f,
                              -0.0f,
                              -0.5f,
                              floatFromBits(1),
                              0.3f,
                              0.5f,
                              0.7f,
                              0.99f,
                              floatFromBits(0x3F7FFFFF),
                              1.0f,
                              1.5f,
                              floatFromBits(0x7FC00000)};
  // Five sizes, four corners, two option values and twelve progresses make 480 calls.
  for (const auto& size : sizes) {
    const std::vector<uint32_t> a = codedFrame(PlannedSource::SourceA, size.width, size.height);
    const std::vector<uint32_t> b = codedFrame(PlannedSource::SourceB, size.width, size.height);
    for (const uint32_t corner : {CornerX0Y0, CornerX0Y1, CornerX1Y0, CornerX1Y1}) {
      for (const uint32_t options : {0u, OptReverse}) {
        for (const float progress : progresses) {
          SCOPED_TRACE(::testing::Message()
                       << size.width << "x" << size.height << " corner " << corner << " options "
                       << options << " at " << progress);
          // Refilled for every call. Read as a coded pixel, the filler would be row 24237 of
          // SourceB, beyond all the sizes here, so a pixel that renderTransition leaves unwritten
          // cannot match the plan's.
          std::vector<uint32_t> drawn(a.size(), 0xDEADBEEFu);
          const TransitionCall call = makeTransitionCall(
              {.output = reinterpret_cast<uint8_t*>(drawn.data()),
               .sourceA = reinterpret_cast<const uint8_t*>(a.data()),
               .sourceB = reinterpret_cast<const uint8_t*>(b.data()),
               .frameWidth = size.width,
               .rowPitch = static_cast<int64_t>(rowPitchFor(size.width, Packed32BytesPerPixel)),
               .bytesPerPixel = Packed32BytesPerPixel},
              wholeFrame(size.width, size.height),
              {.progress = progress, .direction = corner, .options = options});
          // A call not answered with 1 ends the test here, as its output would not be worth
          // comparing.
          ASSERT_EQ(renderTransition(call), 1);
          // The plan is made from the very call that was rendered, so both sides start from the
          // same progress, corner and options.
          EXPECT_EQ(drawnFromPlan(planComposition(call), size.width, size.height), drawn);
        }
      }
    }
  }
}

TEST(CompositionPlan, SampledIndicesAreTheScalersAndTheReferences) {
  // Axes that shrink and axes that enlarge, down to a single sample and to one fewer than the
  // source has.
  const struct {
    uint32_t sourceSize;
    uint32_t destinationSize;
  } axes[] = {{7, 3},    {576, 100},   {3, 7},       {1, 5},
              {3840, 1}, {3840, 3839}, {2160, 1079}, {65536, 2}};
  for (const auto& axis : axes) {
    SCOPED_TRACE(::testing::Message() << axis.sourceSize << " -> " << axis.destinationSize);
    std::vector<uint32_t> source(axis.sourceSize);
    // Each source pixel holds its own index, so the row ScaleRect writes is the list of the
    // indices it read.
    for (uint32_t i = 0; i < axis.sourceSize; ++i) source[i] = i;
    std::vector<uint32_t> scaled(axis.destinationSize);
    ScaleRect(4, reinterpret_cast<const uint8_t*>(source.data()), axis.sourceSize, 1,
              reinterpret_cast<uint8_t*>(scaled.data()), static_cast<int32_t>(axis.destinationSize),
              1, size_t{axis.sourceSize} * 4);
    std::vector<uint32_t> indices;
    sampledIndices(axis.sourceSize, axis.destinationSize, indices);
    // Vector equality covers the length as well: sampledIndices must give exactly one index per
    // destination pixel.
    EXPECT_EQ(indices, scaled);
    for (uint32_t j = 0; j < axis.destinationSize; ++j) {
      // The reference is a second check, for an error that sampledIndices and ScaleRect might have
      // in common.
      ASSERT_EQ(indices[j], referenceSampleIndex(j, axis.sourceSize, axis.destinationSize)) << j;
    }
  }
}

}  // namespace
}  // namespace ds::test
