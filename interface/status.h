// Answers of the two exports and of the typed render entry.
#pragma once

#include <cstdint>

namespace ds {

inline constexpr int32_t StatusSuccess = 1;
inline constexpr int32_t StatusFailure = -1;

}  // namespace ds
