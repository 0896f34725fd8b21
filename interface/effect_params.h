// The per-frame record that the host lends to lmDLLApplyEffect, as byte offsets. The plug-in
// only reads it; the fields not listed here belong to the host and are never read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds::effect_params {

inline constexpr size_t OffsetOutput = 4;          // pointer: first byte of the output frame
inline constexpr size_t OffsetFrameHeader = 8;     // pointer: bitmap header, width at byte 4
inline constexpr size_t OffsetSourceA = 12;        // pointer: frame shown at progress 0
inline constexpr size_t OffsetSourceB = 20;        // pointer: frame shown at progress 1
inline constexpr size_t OffsetDirection = 28;      // corner bits
inline constexpr size_t OffsetOptions = 32;        // option bits, whole word handed on
inline constexpr size_t OffsetCompositeValue = 36; // handed to the host compositor
inline constexpr size_t OffsetMaskValue = 40;      // nonzero selects the masked path
inline constexpr size_t OffsetProgress = 52;       // IEEE 754 single precision
inline constexpr size_t OffsetRegionX = 56;        // signed, pixels
inline constexpr size_t OffsetRegionY = 60;        // signed, rows
inline constexpr size_t OffsetRegionWidth = 64;    // signed, pixels
inline constexpr size_t OffsetRegionHeight = 68;   // signed, rows
inline constexpr size_t RecordSize = 72;

// Within the bitmap header that frameHeader points to: the signed frame width in pixels.
inline constexpr size_t OffsetHeaderWidth = 4;

}  // namespace ds::effect_params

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
