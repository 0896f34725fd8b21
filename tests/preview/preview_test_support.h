// What the preview tool's tests share: a scratch folder, pictures of noise, and running the
// built tool as a separate process the way a person would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/preview/frame_image.h"

namespace ds::preview::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct ToolRun {
  int exitStatus = -1;
  std::string standardOutput;
  std::string standardError;
};

enum class ErrorStream { File, Terminal };

// Runs the built diagonal-stretch-preview with `arguments` in `workingFolder`. Standard error
// goes to a file, or to a pseudo-terminal when asked.
ToolRun runTool(const std::vector<std::string>& arguments,
                const std::filesystem::path& workingFolder,
                ErrorStream errorStream = ErrorStream::File);

Image noiseImage(int width, int height, uint32_t seed);
void writePng(const std::filesystem::path& path, const Image& image);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);
// Every entry of the folder, hidden ones included, sorted; empty when it does not exist.
std::vector<std::string> folderEntries(const std::filesystem::path& folder);

}  // namespace ds::preview::test
