// The two routines of the host's effect library LMO32.dll that the masked path calls. The module
// imports them by ordinal only (12 and 14, see lmo32_import.def); natively, and for the stand-in
// DLL, they come from host/. Both run synchronously on the caller's thread and keep no address
// they were given once they return.
#pragma once

#include <cstdint>

#include "interface/ds_abi.h"

// Every argument is a 32-bit value for the host: on i686 Windows the addresses are too.
#if defined(_WIN32) && defined(__i386__)
static_assert(sizeof(void*) == 4, "host library arguments are 32-bit values");
#endif

extern "C" {

// Ordinal 12. Derives `preparedMask` (regionWidth x regionHeight bytes, rows regionWidth apart)
// from `coverageMask` (same shape; 0 where the stretched picture lies, nonzero elsewhere).
// `maskValue` and `options` are the record's words, `hostContext` the host's own value, all
// handed on unchanged. A negative answer is a failure; zero or positive is success.
int32_t DS_CALL HostPrepareMask(const uint8_t* coverageMask, uint8_t* preparedMask,
                                int32_t regionWidth, int32_t regionHeight, uint32_t maskValue,
                                uint32_t options, uint32_t hostContext);

// Ordinal 14. Writes the output region (regionHeight rows of 3 * regionWidth bytes, rowPitch
// apart, from `outputRegion` on) out of `workFrame` (same layout) and `preparedMask`.
// `hostMaskSet` is 1 when an OptHostMask bit is set, `maskValueSet` 1 when maskValue is nonzero.
// The module ignores the answer.
int32_t DS_CALL HostComposite(uint8_t* outputRegion, const uint8_t* workFrame,
                              const uint8_t* preparedMask, uint32_t compositeValue,
                              int32_t regionWidth, int32_t regionHeight, uint32_t rowPitch,
                              int32_t hostMaskSet, int32_t maskValueSet);
}
