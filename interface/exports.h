// The module's two exports, as the host sees them.
#pragma once

#include <cstdint>

#include "interface/ds_abi.h"

// On Windows the exports come from the module's .def file; natively they are the only symbols
// the plug-in library shows.
#if defined(_WIN32)
#define DS_EXPORT
#else
#define DS_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Draws one frame of the transition. `render` 0 answers 1 and reads nothing. `params` is the
// host's 72-byte record; `hostContext` is handed unread to the host library.
DS_EXPORT int32_t DS_CALL lmDLLApplyEffect(int32_t render, const void* params,
                                           uint32_t hostContext);

// Fills the host's description record (at least 268 bytes); a null record answers 1.
DS_EXPORT int32_t DS_CALL lmDLLGetEffInfo(void* info);

}
