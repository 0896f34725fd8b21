// Resampling pictures for people's eyes: B fitted into A's size (--fit), and the last step of a
// contact-sheet cell.
#pragma once

#include "tools/preview/frame_types.h"

namespace ds::preview {

// A resampled copy of `picture` (filtered: this is for people's eyes, not the effect).
Image resizeImage(const Image& picture, int width, int height);
// `picture` scaled, keeping its proportions, to the largest size that fits width x height, and
// centred on black.
Image fitImage(const Image& picture, int width, int height);

}  // namespace ds::preview
