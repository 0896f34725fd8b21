// 8-bit RGBA PNG files, read and written byte for byte: no gamma, no alpha handling, so the bytes
// compared are the bytes melt read and wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ds::test {

struct RgbaPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // rows top-down, 4 bytes per pixel (R, G, B, A), no padding
};

// Empty on success, else what went wrong.
std::string writeRgbaPng(const std::filesystem::path& path, const RgbaPicture& picture);

// Refuses anything but 8-bit RGBA without interlacing: another layout means melt did not write
// what it was asked for.
std::string readRgbaPng(const std::filesystem::path& path, RgbaPicture& picture);

}  // namespace ds::test
