// The description record that the host owns and lmDLLGetEffInfo fills, as byte offsets.
// Bytes not named here are the host's and are never touched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/effect_strings.h"

namespace ds::effect_info {

// Text fields: offset and size in characters, terminator included.
inline constexpr size_t OffsetGroupName = 0;
inline constexpr int SizeGroupName = 25;
inline constexpr size_t OffsetEffectName = 45;
inline constexpr int SizeEffectName = 20;
inline constexpr size_t OffsetDescription = 65;
inline constexpr int SizeDescription = 129;

// String table ids of the three texts.
inline constexpr unsigned StrEffectName = DS_STR_EFFECT_NAME_ID;
inline constexpr unsigned StrGroupName = DS_STR_GROUP_NAME_ID;
inline constexpr unsigned StrDescription = DS_STR_DESCRIPTION_ID;

struct Word {
  size_t offset;
  uint32_t value;
};

// The nine constant words, in the order they are stored. directionMask and optionMask are the
// bit sets the render entry acts on; 0x02 in optionMask only ever reaches the host's mask routine.
inline constexpr size_t OffsetDirectionMask = 200;
inline constexpr size_t OffsetOptionMask = 212;
inline constexpr Word Words[] = {
    {196, 0},    {248, 0},    {OffsetDirectionMask, 0xF0}, {OffsetOptionMask, 0x73},
    {204, 0x40}, {208, 0x40}, {216, 0},                    {220, 0},
    {264, 0x28},
};

// The last byte written is 267: the host's record is at least this long.
inline constexpr size_t MinimumRecordSize = 268;

}  // namespace ds::effect_info
