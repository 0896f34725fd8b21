// The traffic floor on N threads: the same copy as each frame's floor (bench/frame_floors.h),
// split into N bands of consecutive bytes, each copied by a thread of its own. Threads started
// once and kept, as a host's render threads are, so a case times the copies and one hand-over.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/frame_floors.h"

namespace ds::bench {

// Named floor-threads<N>/ (3-byte pixels), floor32-threads<N>/ and so on, then the frame
// cases' "<size>/p0.5/plain".
std::vector<FloorCase> threadFloorCases(int32_t w, int32_t h, uint32_t pixelBytes,
                                        uint32_t threads);

}  // namespace ds::bench
