// From the host's EffectParams bytes to the typed call of the core.
#pragma once

#include "render/transition.h"

namespace ds {

// Reads every field at its fixed offset. Fails, without reading the frames, for a null record
// or a null frame header. Pointers in the record are 32-bit values.
bool decodeRecordCall(const void* params, uint32_t hostContext, TransitionCall* call);

}  // namespace ds
