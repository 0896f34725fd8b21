// PNG files of the tool's frames and sheets, compressed once and fast.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/preview/frame_types.h"

namespace ds::preview {

// libdeflate's level for PNG files: its fastest, which still compresses the effect's frames to
// about the size of FFmpeg's PNGs.
inline constexpr int PngCompressionLevel = 1;

// A complete 8-bit RGB PNG file. Safe to call from several threads at once.
std::vector<uint8_t> encodePng(const Image& image);

}  // namespace ds::preview
