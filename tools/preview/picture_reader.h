// Reading the pictures A and B from files, as people expect them to look: transparency shown
// over black, a photo's EXIF orientation applied, an animation's first frame.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tools/preview/frame_types.h"

namespace ds::preview {

// stb_image reads from memory with an int length: no picture file can be larger.
inline constexpr uint64_t MaxPictureFileBytes = INT32_MAX;

struct Picture {
  Image image;
  // One line each, naming the file, for what was changed or dropped on the way in.
  std::vector<std::string> notes;
  int exifOrientation = 1;  // the one applied to the image; 1 for none
};

// The picture's size for messages: "50x100", or "50x100 after its EXIF orientation (stored
// 100x50)" when the orientation turned it a quarter.
std::string pictureSizeText(const Picture& picture);

// Any format stb_image reads (PNG, JPEG, BMP, GIF, TGA, PSD, PNM, HDR, PIC), as 8-bit RGB.
// Refuses, before reading it, anything but a regular file and a file larger than
// MaxPictureFileBytes, and before decoding it a picture larger than MaxPictureSide either way.
// Throws ToolError with one line naming the file and the problem. `checkInterrupt`, when given,
// is called between the pieces of a large file and the rows of a large picture, and throws to
// stop.
Picture readPicture(const std::filesystem::path& path,
                    const std::function<void()>& checkInterrupt = {});

// The same for a file's bytes already in memory; `name` is the file's name for messages.
Picture decodePicture(std::span<const uint8_t> bytes, const std::string& name,
                      const std::function<void()>& checkInterrupt = {});

// EXIF orientations 1 to 8: how the stored picture must be turned to stand upright.
Image orientImage(const Image& stored, int exifOrientation,
                  const std::function<void()>& checkInterrupt = {});
// The orientation an EXIF block (a JPEG's APP1 segment after "Exif\0\0") gives; 1 when none.
int jpegOrientation(std::span<const uint8_t> jpeg);
// The number of frames in a GIF file; 0 when the bytes are not a GIF.
int gifFrameCount(std::span<const uint8_t> gif);

}  // namespace ds::preview
