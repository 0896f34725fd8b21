// The per-frame record that the host lends to lmDLLApplyEffect, as byte offsets. The plug-in
// only reads it; the fields not listed here belong to the host and are never read.
#pragma once

#include <cstddef>

namespace ds::effect_params {

inline constexpr size_t OffsetOutput = 4;           // pointer: first byte of the output frame
inline constexpr size_t OffsetFrameHeader = 8;      // pointer: bitmap header, width at byte 4
inline constexpr size_t OffsetSourceA = 12;         // pointer: frame shown at progress 0
inline constexpr size_t OffsetSourceB = 20;         // pointer: frame shown at progress 1
inline constexpr size_t OffsetDirection = 28;       // corner bits
inline constexpr size_t OffsetOptions = 32;         // option bits, whole word handed on
inline constexpr size_t OffsetCompositeValue = 36;  // handed to the host compositor
inline constexpr size_t OffsetMaskValue = 40;       // nonzero selects the masked path
inline constexpr size_t OffsetProgress = 52;        // IEEE 754 single precision
inline constexpr size_t OffsetRegionX = 56;         // signed, pixels
inline constexpr size_t OffsetRegionY = 60;         // signed, rows
inline constexpr size_t OffsetRegionWidth = 64;     // signed, pixels
inline constexpr size_t OffsetRegionHeight = 68;    // signed, rows
inline constexpr size_t RecordSize = 72;

// Within the bitmap header that frameHeader points to: the signed frame width in pixels.
inline constexpr size_t OffsetHeaderWidth = 4;

}  // namespace ds::effect_params
