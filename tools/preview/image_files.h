// Reading pictures and writing PNG files so that a failed run leaves nothing that looks finished.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/preview/frame_image.h"

namespace ds::preview {

// Any format stb_image reads (PNG, JPEG, BMP, GIF, TGA, PSD, PNM, ...), as 8-bit RGB. Throws
// ToolError with a line naming the file and the problem.
Image loadImage(const std::filesystem::path& path);

// libdeflate's level for PNG files: its fastest, which still compresses the effect's frames to
// about the size of FFmpeg's PNGs.
inline constexpr int PngCompressionLevel = 1;

// A complete 8-bit RGB PNG file. Safe to call from several threads at once.
std::vector<uint8_t> encodePng(const Image& image);

// Files of one run. Each is written under a hidden temporary name in its folder and gets its
// real name only at commit(), once every file of the run exists; whatever is not committed is
// removed when the batch goes away.
class OutputBatch {
 public:
  OutputBatch(std::filesystem::path folder, bool replaceExisting);
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;

  void add(const std::string& fileName, const std::vector<uint8_t>& contents);
  // Gives every file its name. Without replaceExisting, a file that appeared meanwhile under
  // one of the names is left alone and reported.
  void commit();
  const std::vector<std::filesystem::path>& written() const { return written_; }

 private:
  struct Staged {
    std::filesystem::path temporary;
    std::filesystem::path final;
  };
  std::filesystem::path folder_;
  bool replaceExisting_;
  std::vector<Staged> staged_;
  std::vector<std::filesystem::path> written_;
};

}  // namespace ds::preview
