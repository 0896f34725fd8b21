#include "render/masked_output.h"

#include "interface/status.h"

namespace ds {

// Until the host compositor is wired in, a masked call is refused without touching anything.
int32_t renderMasked(const MaskedHandover&, const MaskedServices*) { return StatusFailure; }

}  // namespace ds
