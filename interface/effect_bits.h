// The corner and option bits a transition is asked for with: the values of the record's
// `direction` and `options` words, and of every typed call that names a corner.
#pragma once

#include <cstdint>

namespace ds {

// Corner bits of `direction`, listed in the order they are tested: the first set one wins.
inline constexpr uint32_t CornerX0Y0 = 0x40;  // first column, first row (in memory order)
inline constexpr uint32_t CornerX0Y1 = 0x80;  // first column, last row
inline constexpr uint32_t CornerX1Y0 = 0x10;  // last column, first row
inline constexpr uint32_t CornerX1Y1 = 0x20;  // last column, last row
inline constexpr uint32_t CornerBits = CornerX0Y0 | CornerX0Y1 | CornerX1Y0 | CornerX1Y1;

// Option bits of `options`.
inline constexpr uint32_t OptReverse = 0x01;
inline constexpr uint32_t OptHostMask = 0x70;  // any of 0x10, 0x20, 0x40

}  // namespace ds
