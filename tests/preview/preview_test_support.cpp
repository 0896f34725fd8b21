/*
 * Starts the built tool as a child process and makes the files and folders it works on. Both ways
 * of starting it share one command builder: one returns a finished run, the other an object for a
 * process still running. Pictures go from seeded noise through the PNG encoder into a checked file
 * write, so a test can make the same picture again to compare. The small file system stays mounted
 * for as long as its object lives.
 */
#include "tests/preview/preview_test_support.h"

#include <stb_image_write.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tools/preview/png_writer.h"

namespace ds::preview::test {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> toolCommand(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {DS_PREVIEW_TOOL};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& arguments, const fs::path& workingFolder,
                ErrorStream errorStream) {
  using Errors = ds::test::ProcessSettings::Errors;
  return ds::test::runProcess(
      toolCommand(arguments),
      {.workFolder = workingFolder,
       .errors = errorStream == ErrorStream::Terminal ? Errors::Terminal : Errors::File});
}

ToolProcess::ToolProcess(const std::vector<std::string>& arguments, const fs::path& workingFolder,
                         Limits limits, Output output)
    : ChildProcess(toolCommand(arguments), {.workFolder = workingFolder,
                                            .output = output,
                                            .fileSizeBytes = limits.fileSizeBytes,
                                            .addressSpaceBytes = limits.addressSpaceBytes}) {}

bool waitFor(const std::function<bool()>& condition, double timeoutSeconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (!condition()) {
    // Asked once more after the deadline, so a condition that came true during the last 5 ms sleep
    // still counts.
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

Image noiseImage(int width, int height, uint32_t seed) {
  Image image(width, height);
  // The standard fixes this generator's sequence, so a seed gives the same bytes in every run.
  std::mt19937 random(seed);
  for (uint8_t& byte : image.pixels) byte = static_cast<uint8_t>(random());
  return image;
}

void writePng(const fs::path& path, const Image& image) {
  const std::vector<uint8_t> png = encodePng(image);
  writeBytes(path, std::string(png.begin(), png.end()));
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> orientedJpeg(const Image& stored, int exifOrientation) {
  constexpr int Quality = 95;
  std::vector<uint8_t> jpeg;
  // The encoder hands over its output in pieces, so the callback appends to the vector passed as
  // context.
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) {
        auto* bytes = static_cast<uint8_t*>(data);
        auto* file = static_cast<std::vector<uint8_t>*>(context);
        file->insert(file->end(), bytes, bytes + size);
      },
      &jpeg, stored.width, stored.height, 3, stored.pixels.data(), Quality);
  // The length is given because the text holds zero bytes: 6 for the Exif mark, 4 for the
  // big-endian TIFF mark, 4 for the directory's offset, 8, counted from "MM".
  std::string exif("Exif\0\0MM\0*\0\0\0\x08", 14);
  exif += std::string("\0\x01", 2);                    // one entry
  exif += std::string("\x01\x12\0\x03\0\0\0\x01", 8);  // Orientation, SHORT, 1
  // A SHORT sits at the front of its four-byte value field: orientation 6 becomes 00 06 00 00.
  exif += std::string("\0", 1) + static_cast<char>(exifOrientation) + std::string("\0\0", 2);
  exif += std::string("\0\0\0\0", 4);  // no next directory
  // A JPEG segment's length counts its own two bytes but not the marker: 32 bytes of EXIF give 34,
  // written 00 22.
  const size_t length = exif.size() + 2;
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);  // SOI
  for (const uint8_t byte : {uint8_t{0xff}, uint8_t{0xe1}, static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length)}) {
    out.push_back(byte);
  }
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

std::vector<std::string> folderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With an error code, a folder that cannot be opened gives an empty range instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

SmallFileSystem::SmallFileSystem(const fs::path& folder, long bytes, Access access)
    : folder_(folder) {
  fs::create_directories(folder);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  const unsigned long flags = access == Access::ReadOnly ? MS_RDONLY : 0;
  if (mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) != 0) {
    whyNot_ = "cannot mount a tmpfs on " + folder.string() +
              " (needs root): " + std::error_code(errno, std::generic_category()).message();
  }
}

SmallFileSystem::~SmallFileSystem() {
  // Unmounts only what this object mounted. The lazy unmount works even while a file there is
  // still open.
  if (mounted()) umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace ds::preview::test
