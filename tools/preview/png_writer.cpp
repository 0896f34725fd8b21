#include "tools/preview/png_writer.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace {

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 24));
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// Appends a chunk whose data already sits at the end of `out`, `dataStart` being where its
// length field goes: the data is compressed in place, never copied.
void closeChunk(std::vector<uint8_t>& out, size_t dataStart, const char (&type)[5]) {
  const size_t length = out.size() - dataStart - 8;
  for (int i = 0; i < 4; ++i) out[dataStart + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  std::memcpy(&out[dataStart + 4], type, 4);
  appendBigEndian(out, libdeflate_crc32(0, &out[dataStart + 4], length + 4));
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

}  // namespace

std::vector<uint8_t> encodePng(const Image& image) {
  const size_t rowBytes = static_cast<size_t>(image.width) * 3;
  const size_t height = static_cast<size_t>(image.height);
  // Every row but the first is filtered "Up" (the difference from the row above), the first
  // "None": at this level that beat libpng's and libspng's fastest settings in both time and size
  // (the figures are in the README), and the adaptive filter search is what made the old writer
  // slow. One pass of one compressor: the file is compressed exactly once.
  std::vector<uint8_t> filtered((rowBytes + 1) * height);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* row = image.pixels.data() + y * rowBytes;
    uint8_t* out = filtered.data() + y * (rowBytes + 1);
    if (y == 0) {
      out[0] = 0;
      std::memcpy(out + 1, row, rowBytes);
      continue;
    }
    out[0] = 2;
    const uint8_t* above = row - rowBytes;
    for (size_t i = 0; i < rowBytes; ++i) out[1 + i] = static_cast<uint8_t>(row[i] - above[i]);
  }

  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(PngCompressionLevel));
  if (!compressor) throw std::bad_alloc();
  static constexpr uint8_t Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered.size());
  std::vector<uint8_t> png(Signature, Signature + sizeof Signature);
  png.reserve(sizeof Signature + 25 + 12 + bound + 12);

  size_t start = png.size();
  png.resize(start + 8);
  appendBigEndian(png, static_cast<uint32_t>(image.width));
  appendBigEndian(png, static_cast<uint32_t>(image.height));
  for (const uint8_t byte : {8, 2, 0, 0, 0}) png.push_back(byte);  // 8-bit RGB, not interlaced
  closeChunk(png, start, "IHDR");

  start = png.size();
  png.resize(start + 8 + bound);
  const size_t compressed = libdeflate_zlib_compress(compressor.get(), filtered.data(),
                                                     filtered.size(), &png[start + 8], bound);
  if (compressed == 0 || compressed > UINT32_MAX - 4) {
    throw ToolError(ExitFailure, "cannot encode a " + std::to_string(image.width) + "x" +
                                     std::to_string(image.height) + " PNG: it is too large");
  }
  png.resize(start + 8 + compressed);
  closeChunk(png, start, "IDAT");

  start = png.size();
  png.resize(start + 8);
  closeChunk(png, start, "IEND");
  // The room reserved for the worst case is a whole frame; results wait in a queue, so they
  // keep only what they hold.
  png.shrink_to_fit();
  return png;
}

}  // namespace ds::preview
