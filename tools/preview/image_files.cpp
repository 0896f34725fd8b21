#include "tools/preview/image_files.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <stb_image.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace fs = std::filesystem;
namespace {

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string systemMessage(int error) {
  return std::error_code(error, std::generic_category()).message();
}

std::vector<uint8_t> readWholeFile(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    throw ToolError(ExitFailure, "cannot read " + quoted(path) + ": it is a folder, not a picture");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw ToolError(ExitFailure, "cannot read " + quoted(path) + ": " + systemMessage(errno));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  if (file.bad()) {
    throw ToolError(ExitFailure, "cannot read " + quoted(path) + ": " + systemMessage(errno));
  }
  return bytes;
}

// Removes the path, ignoring failure: used to clear temporary files.
void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// rename() that refuses to replace an existing file, where the file system allows.
int renameWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without RENAME_NOREPLACE: a hard link fails the same way on an existing name.
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  unlink(from.c_str());
  return 0;
}

// stb_image's reasons are terse; the common ones said plainly.
std::string decodeFailure(const fs::path& path) {
  const char* given = stbi_failure_reason();
  const std::string reason = given != nullptr ? given : "damaged or unsupported";
  const std::string plain = reason == "outofdata" ? "the file ends too soon"
                            : reason == "unknown image type"
                                ? "not a picture format the tool reads (PNG, JPEG, BMP, GIF, TGA, "
                                  "PSD, PNM, HDR, PIC)"
                                : reason;
  return "cannot decode " + quoted(path) + ": " + plain;
}

}  // namespace

Image loadImage(const fs::path& path) {
  const std::vector<uint8_t> bytes = readWholeFile(path);
  if (bytes.empty())
    throw ToolError(ExitFailure, "cannot decode " + quoted(path) + ": the file is empty");
  if (bytes.size() > INT_MAX)
    throw ToolError(ExitFailure, "cannot decode " + quoted(path) + ": the file is too large");
  const int length = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  // Ask for the size first so that a huge picture is refused before it is decoded.
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
    throw ToolError(ExitFailure, decodeFailure(path));
  }
  if (width > MaxPictureSide || height > MaxPictureSide) {
    throw ToolError(ExitFailure, "cannot use " + quoted(path) + ": it is " + std::to_string(width) +
                                     "x" + std::to_string(height) + " pixels, more than " +
                                     std::to_string(MaxPictureSide) + " either way");
  }
  std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
      stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 3), stbi_image_free);
  if (!decoded) {
    throw ToolError(ExitFailure, decodeFailure(path));
  }
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.assign(decoded.get(), decoded.get() + static_cast<size_t>(width) * height * 3);
  return image;
}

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

OutputBatch::OutputBatch(fs::path folder, bool replaceExisting)
    : folder_(std::move(folder)), replaceExisting_(replaceExisting) {}

OutputBatch::~OutputBatch() {
  for (const Staged& file : staged_) removeQuietly(file.temporary);
}

void OutputBatch::add(const std::string& fileName, const std::vector<uint8_t>& contents) {
  const fs::path final = folder_ / fileName;
  // Hidden and marked, so that an interrupted run's leftovers cannot pass for results. The
  // mode lets the umask decide, as for any file the user creates.
  int descriptor = -1;
  fs::path temporary;
  for (int attempt = 0; descriptor < 0; ++attempt) {
    temporary = folder_ / ("." + fileName + "." + std::to_string(getpid()) + "." +
                           std::to_string(attempt) + ".tmp");
    descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && (errno != EEXIST || attempt > 100)) {
      throw ToolError(ExitFailure,
                      "cannot write in " + quoted(folder_) + ": " + systemMessage(errno));
    }
  }
  staged_.push_back({temporary, final});
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t count = write(descriptor, contents.data() + done, contents.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      const int error = count < 0 ? errno : ENOSPC;
      close(descriptor);
      throw ToolError(ExitFailure, "cannot write " + quoted(final) + ": " + systemMessage(error));
    }
    done += static_cast<size_t>(count);
  }
  if (close(descriptor) != 0) {
    throw ToolError(ExitFailure, "cannot write " + quoted(final) + ": " + systemMessage(errno));
  }
}

void OutputBatch::commit() {
  while (!staged_.empty()) {
    const Staged file = staged_.front();
    const int result = replaceExisting_ ? rename(file.temporary.c_str(), file.final.c_str())
                                        : renameWithoutReplacing(file.temporary, file.final);
    if (result != 0) {
      const int error = errno;
      if (error == EEXIST) {
        throw ToolError(ExitFailure,
                        quoted(file.final) + " already exists (use --force to replace it)");
      }
      throw ToolError(ExitFailure,
                      "cannot write " + quoted(file.final) + ": " + systemMessage(error));
    }
    staged_.erase(staged_.begin());
    written_.push_back(file.final);
  }
}

}  // namespace ds::preview
