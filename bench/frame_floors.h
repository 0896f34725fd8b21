// What a whole transition frame is timed against, besides a memcpy of one frame: the same bytes
// moved by block copies with no work per pixel, and the frame drawn pixel by pixel the obvious
// way. Both draw into frames.output. Free of Google Benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/frames.h"

namespace ds::bench {

// The background runs copied as the renderer copies them (same stores), then for each row of
// the stretch rectangle the source row the scaler samples read whole and the rectangle's row
// written from it, both as block copies through a scratch row that stays in the first-level
// cache. A renderer can come no closer to memcpy than this. `scratchRow` holds one source row.
void moveFrameBytes(const Frames& frames, float progress, uint32_t corner, uint32_t options,
                    uint8_t* scratchRow);

// moveFrameBytes for frames of this width and pixel size, with a scratch row of its own: the
// bytes-only twin of the frame drawn with the same settings.
DrawFrame frameBytesDrawing(int32_t w, uint32_t pixelBytes, float progress, uint32_t corner,
                            uint32_t options);

// The least a frame must move: every output byte written once, the background's visible part
// read once, and each source row the scaler samples read once (whole: at the shrinks timed, every
// cache line of it holds a sampled pixel). From the frame's geometry alone.
struct FrameTraffic {
  uint64_t written = 0;
  uint64_t read = 0;
  // The bytes of the traffic floor's copy: one memcpy reading and writing as much as the frame
  // reads and writes in all.
  uint64_t floorCopyBytes() const { return (written + read) / 2; }
};
FrameTraffic frameTraffic(int32_t w, int32_t h, uint32_t pixelBytes, float progress,
                          uint32_t corner, uint32_t options);

// The traffic floor of the frames of this size, pixel size, progress and direction (the corners
// move alike): one memcpy of floorCopyBytes() between two buffers of its own, shared by all the
// floors of that frame size and pixel size. Named floor/ (3-byte pixels), floor32/, floor64/ and
// floor128/, then "<size>/p0.5/plain" as the frame cases without their corner.
struct FloorCase {
  std::string name;
  DrawFrame draw;
};
std::vector<FloorCase> trafficFloorCases(int32_t w, int32_t h, uint32_t pixelBytes);

// What every floor of these frames copies, whatever copies it: each case's name after the floor's
// prefix ("<size>/p0.5/plain") and floorCopyBytes().
struct FloorCopy {
  std::string caseName;
  uint64_t bytes;
};
std::vector<FloorCopy> floorCopies(int32_t w, int32_t h, uint32_t pixelBytes);
// floor (3-byte pixels), floor32, floor64, floor128.
std::string floorPrefix(uint32_t pixelBytes);

// The two buffers the floors of frames of `frameBytes` copy between, large enough for every
// floor of them (a frame reads at most its background and every source row: twice the frame).
struct FloorBuffers {
  Bytes from, to;
  static FloorBuffers& of(size_t frameBytes);
};

// The background source copied whole, then every pixel of the rectangle overwritten by the one
// the stepping rule samples, one multiply and one load per pixel. 4-byte frames only.
void drawFramePerPixel(const Frames& frames, float progress, uint32_t corner, uint32_t options);

}  // namespace ds::bench
