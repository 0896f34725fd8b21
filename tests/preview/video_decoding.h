// Reading back what the preview tool wrote, with FFmpeg's own demuxers and decoders: videos and
// animations frame by frame, and single PNG files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/preview/frame_types.h"

namespace ds::preview::test {

struct DecodedVideo {
  std::string container;  // the demuxer's name
  std::string codec;      // the decoder's name
  int width = 0;
  int height = 0;
  double framesPerSecond = 0;  // the stream's average rate
  double durationSeconds = 0;  // as the container states it
  std::vector<Image> frames;   // as 8-bit RGB, converted from BT.709 video levels where YUV
};

// Throws std::runtime_error when the file does not decode.
DecodedVideo decodeVideo(const std::filesystem::path& path);

// An animated WebP through libwebp's own demuxer and animation decoder (Debian's FFmpeg has no
// animated WebP decoder): the canvas as each frame leaves it, with how long each frame shows.
struct DecodedAnimation {
  int width = 0;
  int height = 0;
  int loopCount = -1;  // 0: for ever
  std::vector<Image> frames;
  std::vector<int> frameMilliseconds;
};

// Throws std::runtime_error when libwebp does not take the file.
DecodedAnimation decodeAnimatedWebP(const std::filesystem::path& path);

// One PNG file through FFmpeg's PNG decoder.
Image decodePngFile(const std::filesystem::path& path);

}  // namespace ds::preview::test
