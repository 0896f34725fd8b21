// What the preview tool's tests share: a scratch folder, pictures of noise, and running the
// built tool as a separate process the way a person would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/preview/frame_types.h"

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

// The built tool started in `workingFolder` and left running, for tests that signal it.
// Standard output and error go to files, read by wait().
class ToolProcess {
 public:
  struct Limits {
    long fileSizeBytes = -1;      // RLIMIT_FSIZE when not -1: a write past it raises SIGXFSZ
    long addressSpaceBytes = -1;  // RLIMIT_AS when not -1 (ulimit -v)
  };
  // Where standard output goes: a file, a pipe the test reads (outputPipe(), and wait() reads
  // the rest), a pipe whose reader has gone before the tool starts, or /dev/full.
  enum class Output { File, Pipe, ClosedPipe, Full };
  ToolProcess(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder,
              Limits limits, Output output = Output::File);
  ToolProcess(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder)
      : ToolProcess(arguments, workingFolder, Limits{}) {}
  ~ToolProcess();  // kills the child if it still runs
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  int pid() const { return pid_; }
  int outputPipe() const { return outputPipe_; }
  void signal(int signalNumber) const;
  // Waits for the end; exitStatus is 128 + the signal when a signal ended it.
  ToolRun wait();

 private:
  int pid_ = -1;
  int outputPipe_ = -1;
  std::filesystem::path outputFile_, errorFile_;
};

// Waits up to `timeoutSeconds` for `condition`, checking often; answers its last value.
bool waitFor(const std::function<bool()>& condition, double timeoutSeconds);

Image noiseImage(int width, int height, uint32_t seed);
void writePng(const std::filesystem::path& path, const Image& image);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);
// A JPEG of `stored` (stb_image_write, quality 95) with an EXIF block (APP1, big-endian TIFF)
// holding only the Orientation tag.
std::vector<uint8_t> orientedJpeg(const Image& stored, int exifOrientation);
// A whole file; empty when it cannot be read.
std::string readBytes(const std::filesystem::path& path);
// Every entry of the folder, hidden ones included, sorted; empty when it does not exist.
std::vector<std::string> folderEntries(const std::filesystem::path& folder);

// How every message line of the tool begins.
inline constexpr const char* ToolMessagePrefix = "diagonal-stretch-preview: ";

}  // namespace ds::preview::test
