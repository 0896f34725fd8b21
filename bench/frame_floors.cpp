/*
 * Builds the reference work a transition frame is timed against, starting from the layout that
 * layoutComposition gives for the same settings. One drawing samples pixel by pixel, one moves
 * whole rows, and frameTraffic only counts bytes, which floorCopies and trafficFloorCases turn
 * into plain memcpy cases. The drawings divide by the stretch rectangle's size, so they need
 * settings that leave it non-empty; the counting accepts an empty one.
 */
#include "bench/frame_floors.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "render/composition.h"
#include "render/geometry.h"
#include "render/row_stores.h"
#include "tests/support/scale_shapes.h"

namespace ds::bench {

// The rectangle receives the first rect.width pixels of each sampled source row, not a scaled
// picture, so the output is no reference for a real frame's pixels.
void moveFrameBytes(const Frames& f, float progress, uint32_t corner, uint32_t options,
                    uint8_t* scratchRow) {
  const CompositionLayout layout = layoutComposition(f.width, f.height, progress, corner, options);
  const uint32_t pixelBytes = f.bytesPerPixel;
  const auto pitch = static_cast<ptrdiff_t>(f.rowPitch);
  const ConstFrameView regionA{f.sourceA.get(), pitch, pixelBytes};
  const ConstFrameView regionB{f.sourceB.get(), pitch, pixelBytes};
  const FrameView output{f.output.get(), pitch, pixelBytes};
  const ConstFrameView background = layout.stretchesSourceA ? regionB : regionA;
  const ConstFrameView stretch = layout.stretchesSourceA ? regionA : regionB;
  const RowStores stores = rowStoresForRegion(f.width, f.height, pixelBytes);
  copyRegionRect(background, output, layout.backgroundRuns[0], stores);
  copyRegionRect(background, output, layout.backgroundRuns[1], stores);
  const Rect& rect = layout.stretchRect;
  // Row i reads source row (i * rowStep) >> 8. A 1080-row frame shrunk to 720 rows gives a step of
  // 384, so rows 0 to 3 read 0, 1, 3 and 4.
  const uint64_t rowStep = (uint64_t(f.height) << 8) / static_cast<uint32_t>(rect.height);
  const size_t sourceRowBytes = size_t(f.width) * pixelBytes;
  const size_t rectRowBytes = size_t(rect.width) * pixelBytes;
  uint8_t* outputLine = output.pixel(rect.x, rect.y);
  for (int32_t i = 0; i < rect.height; ++i, outputLine += f.rowPitch) {
    std::memcpy(scratchRow, stretch.pixel(0, static_cast<int32_t>((i * rowStep) >> 8)),
                sourceRowBytes);
    std::memcpy(outputLine, scratchRow, rectRowBytes);
  }
}

void drawFramePerPixel(const Frames& f, float progress, uint32_t corner, uint32_t options) {
  const CompositionLayout layout = layoutComposition(f.width, f.height, progress, corner, options);
  const uint8_t* background = layout.stretchesSourceA ? f.sourceB.get() : f.sourceA.get();
  const uint8_t* stretch = layout.stretchesSourceA ? f.sourceA.get() : f.sourceB.get();
  // Must come first: the rectangle is then drawn over it.
  std::memcpy(f.output.get(), background, f.bytes());
  const Rect& rect = layout.stretchRect;
  const auto width = static_cast<uint32_t>(f.width);
  const auto height = static_cast<uint32_t>(f.height);
  const uint32_t columnStep = (width << 8) / static_cast<uint32_t>(rect.width);
  const uint32_t rowStep = (height << 8) / static_cast<uint32_t>(rect.height);
  for (int32_t i = 0; i < rect.height; ++i) {
    const uint8_t* sourceLine = stretch + ((uint64_t(i) * rowStep) >> 8) * f.rowPitch;
    uint8_t* outputLine = f.output.get() + size_t(rect.y + i) * f.rowPitch + size_t(rect.x) * 4;
    for (int32_t j = 0; j < rect.width; ++j) {
      std::memcpy(outputLine + size_t(j) * 4, sourceLine + ((uint64_t(j) * columnStep) >> 8) * 4,
                  4);
    }
  }
}

FrameTraffic frameTraffic(int32_t w, int32_t h, uint32_t pixelBytes, float progress,
                          uint32_t corner, uint32_t options) {
  const CompositionLayout layout = layoutComposition(w, h, progress, corner, options);
  const Rect& rect = layout.stretchRect;
  const uint64_t framePixels = uint64_t(w) * uint64_t(h);
  const uint64_t rectPixels = rect.empty() ? 0 : uint64_t(rect.width) * uint64_t(rect.height);
  // A set, since a step below 256 samples some rows more than once, and each is to count as one
  // read.
  std::set<uint64_t> sampledRows;
  if (!rect.empty()) {
    const uint64_t rowStep = (uint64_t(h) << 8) / static_cast<uint32_t>(rect.height);
    for (int32_t i = 0; i < rect.height; ++i) sampledRows.insert((uint64_t(i) * rowStep) >> 8);
  }
  // A 100x100 frame of 4-byte pixels with a 50x50 rectangle writes 40000 bytes and reads (7500 +
  // 50 * 100) * 4 = 50000, so its floor copies 45000. Row padding is not counted.
  return {framePixels * pixelBytes,
          ((framePixels - rectPixels) + sampledRows.size() * uint64_t(w)) * pixelBytes};
}

FloorBuffers& FloorBuffers::of(size_t frameBytes) {
  static std::map<size_t, std::unique_ptr<FloorBuffers>> buffers;
  auto& entry = buffers[frameBytes];
  if (!entry) {
    // One and a half frames: one frame written and at most two read, halved by floorCopyBytes().
    // The spare 64 bytes cover what the integer division drops.
    const size_t bytes = frameBytes / 2 * 3 + 64;
    entry = std::make_unique<FloorBuffers>(FloorBuffers{noise(bytes, 4), noise(bytes, 5)});
  }
  return *entry;
}

std::string floorPrefix(uint32_t pixelBytes) {
  return pixelBytes == PackedBgrBytesPerPixel ? "floor" : "floor" + std::to_string(pixelBytes * 8);
}

std::vector<FloorCopy> floorCopies(int32_t w, int32_t h, uint32_t pixelBytes) {
  std::vector<FloorCopy> copies;
  test::forEachFrameCase([&](const test::FrameCase& c) {
    // The case names carry no corner, so the other corners would only add duplicates.
    if (c.corner.bit != test::BenchCorners[0].bit) return;  // the corners move alike
    copies.push_back({sizeName(w, h) + "/p" + c.progress.name + (c.reverse ? "/reverse" : "/plain"),
                      frameTraffic(w, h, pixelBytes, c.progress.value, c.corner.bit, c.options())
                          .floorCopyBytes()});
  });
  return copies;
}

std::vector<FloorCase> trafficFloorCases(int32_t w, int32_t h, uint32_t pixelBytes) {
  std::vector<FloorCase> cases;
  for (const FloorCopy& copy : floorCopies(w, h, pixelBytes)) {
    cases.push_back(
        {floorPrefix(pixelBytes) + "/" + copy.caseName, [bytes = copy.bytes](Frames& f) {
           // Looked up by the drawn frame's size: the first draw of a size allocates and fills the
           // buffers, later ones reuse them.
           FloorBuffers& buffers = FloorBuffers::of(f.bytes());
           std::memcpy(buffers.to.get(), buffers.from.get(), bytes);
         }});
  }
  return cases;
}

DrawFrame frameBytesDrawing(int32_t w, uint32_t pixelBytes, float progress, uint32_t corner,
                            uint32_t options) {
  // Held through a pointer because the lambda's captures are const when it is called. Copies of
  // the returned function therefore share one row and must not run at the same time.
  auto scratchRow = std::make_shared<std::vector<uint8_t>>(size_t(w) * pixelBytes);
  return [=](Frames& f) { moveFrameBytes(f, progress, corner, options, scratchRow->data()); };
}

}  // namespace ds::bench
