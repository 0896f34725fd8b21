// A scratch folder for a test: fresh under the system's temporary folder, removed with everything
// in it when the test passed, kept for inspection when it failed.
#pragma once

#include <filesystem>
#include <string>

namespace ds::test {

class ScratchFolder {
 public:
  // `purpose` goes into the folder's name, to tell kept folders apart.
  explicit ScratchFolder(const std::string& purpose = "test");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace ds::test
