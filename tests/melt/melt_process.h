// Runs Debian's melt as a user's shell would: found on PATH, headless, with our plug-in folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ds::test {

// The melt program on PATH, if any.
std::optional<std::filesystem::path> findMelt();

struct MeltResult {
  bool started = false;
  bool timedOut = false;
  int exitStatus = -1;  // the exit code, or -1 when melt did not exit normally
  std::string log;      // its standard output and error together
};

// Runs `melt arguments...` in `workFolder` with FREI0R_PATH = `frei0rPath` and no DISPLAY, its
// output going to workFolder/melt.log. Stopped after `timeLimit`.
MeltResult runMelt(const std::filesystem::path& melt, const std::vector<std::string>& arguments,
                   const std::filesystem::path& workFolder, const std::string& frei0rPath,
                   std::chrono::seconds timeLimit);

// A fresh folder under the system's temporary folder, removed when the test passed and kept for
// inspection when it failed.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& purpose);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace ds::test
