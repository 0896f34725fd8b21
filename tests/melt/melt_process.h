// Runs Debian's melt (and the other programs the tests call) as a user's shell would: found on
// PATH, headless, with our plug-in folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ds::test {

struct ProcessRun {
  bool started = false;
  bool timedOut = false;
  int exitStatus = -1;  // the exit code, or -1 when the program did not exit normally
  std::string standardOutput;
  std::string standardError;  // or why the program did not start
};

struct ProcessSettings {
  std::filesystem::path workFolder;  // its working folder, which also holds its output files
  // Set in its environment, replacing what this process has; DISPLAY is always removed, so that
  // nothing looks for a window.
  std::map<std::string, std::string> environment;
  // Its output's files in workFolder; one name for both joins them (then in standardOutput).
  std::string outputFile = "stdout";
  std::string errorFile = "stderr";
  std::chrono::seconds timeLimit{120};  // then it is killed
};

// Runs `arguments`, the program looked up on PATH unless the first names a path, its standard
// input /dev/null.
ProcessRun runProcess(const std::vector<std::string>& arguments, const ProcessSettings& settings);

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
