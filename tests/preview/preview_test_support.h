// What the preview tool's tests share: pictures of noise, and running the built tool as a
// separate process the way a person would (tests/support/child_process).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/scratch_folder.h"
#include "tools/preview/frame_types.h"

namespace ds::preview::test {

using ds::test::fileContents;
using ds::test::ScratchFolder;
using ToolRun = ds::test::ProcessRun;

enum class ErrorStream { File, Terminal };

// Runs the built diagonal-stretch-preview with `arguments` in `workingFolder`. Standard error
// goes to a file, or to a pseudo-terminal when asked.
ToolRun runTool(const std::vector<std::string>& arguments,
                const std::filesystem::path& workingFolder,
                ErrorStream errorStream = ErrorStream::File);

// The built tool started in `workingFolder` and left running, for tests that signal it.
// Standard output and error go to files, read by wait().
class ToolProcess : public ds::test::ChildProcess {
 public:
  struct Limits {
    long fileSizeBytes = -1;      // RLIMIT_FSIZE when not -1: a write past it raises SIGXFSZ
    long addressSpaceBytes = -1;  // RLIMIT_AS when not -1 (ulimit -v)
  };
  using Output = ds::test::ProcessSettings::Output;
  ToolProcess(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder,
              Limits limits, Output output = Output::File);
  ToolProcess(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder)
      : ToolProcess(arguments, workingFolder, Limits{}) {}
};

// Waits up to `timeoutSeconds` for `condition`, checking often; answers its last value.
bool waitFor(const std::function<bool()>& condition, double timeoutSeconds);

Image noiseImage(int width, int height, uint32_t seed);
void writePng(const std::filesystem::path& path, const Image& image);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);
// A JPEG of `stored` (stb_image_write, quality 95) with an EXIF block (APP1, big-endian TIFF)
// holding only the Orientation tag.
std::vector<uint8_t> orientedJpeg(const Image& stored, int exifOrientation);
// Every entry of the folder, hidden ones included, sorted; empty when it does not exist.
std::vector<std::string> folderEntries(const std::filesystem::path& folder);

// A tmpfs of `bytes` mounted on `folder` (created if missing) for the test's life, read-only when
// asked: a disk that fills or cannot be written, even for root, who passes every permission.
// Mounting needs root (CAP_SYS_ADMIN); where it fails, mounted() is false and whyNot() says why,
// for the test's skip message.
class SmallFileSystem {
 public:
  enum class Access { ReadWrite, ReadOnly };
  SmallFileSystem(const std::filesystem::path& folder, long bytes, Access access);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return whyNot_.empty(); }
  const std::string& whyNot() const { return whyNot_; }

 private:
  std::filesystem::path folder_;
  std::string whyNot_;
};

// How every message line of the tool begins.
inline constexpr const char* ToolMessagePrefix = "diagonal-stretch-preview: ";

}  // namespace ds::preview::test
