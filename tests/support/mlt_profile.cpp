#include "tests/support/mlt_profile.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "tests/support/child_process.h"

namespace ds::test {

std::string mltProfile(int32_t width, int32_t height, const std::string& description,
                       MltProfileForm form) {
  std::vector<std::string> command = {DS_MLT_PROFILE_SCRIPT};
  if (form == MltProfileForm::XmlElement) command.push_back("--xml");
  command.insert(command.end(), {std::to_string(width), std::to_string(height), description});
  const ProcessRun run = runProcess(command, {.workFolder = std::filesystem::temp_directory_path(),
                                              .timeLimit = std::chrono::seconds(30)});
  if (run.exitStatus != 0) {
    throw std::runtime_error(std::string(DS_MLT_PROFILE_SCRIPT) + " failed: " + run.standardError);
  }
  return run.standardOutput;
}

void writeMltProfile(const std::filesystem::path& path, int32_t width, int32_t height,
                     const std::string& description) {
  std::ofstream file(path, std::ios::binary);
  file << mltProfile(width, height, description);
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace ds::test
