// The masked path: the composition goes to a scratch frame and the host library produces the
// output from it and a coverage mask.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/frame_view.h"
#include "render/geometry.h"

namespace ds {

struct MaskedServices;

struct MaskedHandover {
  CompositionLayout layout;
  int32_t regionWidth = 0;
  int32_t regionHeight = 0;
  size_t rowPitch = 0;
  uint8_t* outputRegion = nullptr;  // the output's first region pixel; only the host writes it
  ConstFrameView background{};      // region views of backgroundSource and stretchSource
  ConstFrameView stretch{};
  uint32_t options = 0;
  uint32_t maskValue = 0;
  uint32_t compositeValue = 0;
  uint32_t hostContext = 0;
};

int32_t renderMasked(const MaskedHandover& handover, const MaskedServices* services);

}  // namespace ds
