// What a whole transition frame is timed against, besides a memcpy of one frame: the same bytes
// moved by block copies with no work per pixel, and the frame drawn pixel by pixel the obvious
// way. Both draw into frames.output. Free of Google Benchmark.
#pragma once

#include <cstdint>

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

// The background source copied whole, then every pixel of the rectangle overwritten by the one
// the stepping rule samples, one multiply and one load per pixel. 4-byte frames only.
void drawFramePerPixel(const Frames& frames, float progress, uint32_t corner, uint32_t options);

}  // namespace ds::bench
