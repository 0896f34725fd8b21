// The files of one run, all or nothing: each is written under a hidden temporary name beside
// its final one and takes that name at commit(), once every file of the run is complete. A run
// that fails or is stopped leaves the folders as it found them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/preview/interruption.h"

namespace ds::preview {

// A hidden name of the tool's own in an output folder. Each carries the process id of the run
// that made it, so that a later run can tell the leftovers of a dead one (killed, crashed) and
// remove them.
struct TemporaryName {
  enum class Role {
    Staged,  // a finished file waiting for its name: ".NAME.ds-preview-PID-SERIAL.tmp"
    Saved,   // the file a commit is replacing, kept until the commit is through: "....old"
    InUse,   // the folder holds a run's files: ".ds-preview-PID-SERIAL.run"
  };
  Role role = Role::Staged;
  std::string finalName;  // empty for InUse
  pid_t pid = 0;
  uint64_t serial = 0;

  std::string text() const;
  static std::optional<TemporaryName> parse(const std::string& fileName);
};

// Removes from `folder` what runs that have ended left behind: files waiting for their names
// go; a file a commit was replacing goes back to its name when nothing took it, else goes.
void removeLeftovers(const std::filesystem::path& folder);

// Refuses, before anything is rendered, a destination that is one of the inputs (ExitUsage),
// a folder, or (without replaceExisting) an existing file.
void checkDestinations(const std::vector<std::filesystem::path>& destinations,
                       const std::vector<std::filesystem::path>& inputs, bool replaceExisting);
// Refuses an output folder that exists but is not a folder.
void checkOutputFolder(const std::filesystem::path& folder);

class OutputFiles {
 public:
  explicit OutputFiles(bool replaceExisting);
  // Without commit(): removes every temporary file and the folders this run created, each
  // only when nothing else is in it.
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Creates `folder` and its missing parents, and marks it in use until the run ends, so that
  // another run's cleanup leaves it alone. Clears what dead runs left in it.
  void openFolder(const std::filesystem::path& folder);

  // A new empty file under a temporary name beside `finalPath`, for any writer (a video muxer
  // opens it by name); it takes finalPath at commit(). Its folder is opened when it was not.
  // Safe to call from several threads.
  std::filesystem::path stage(const std::filesystem::path& finalPath);
  // The same, writing `contents` into it.
  void stage(const std::filesystem::path& finalPath, std::span<const uint8_t> contents);

  // Gives every staged file its name, in the order staged. If one fails, the names already
  // given are taken back and replaced files restored, and ToolError says why.
  void commit();
  // The final paths, in the order staged, once committed.
  const std::vector<std::filesystem::path>& written() const { return written_; }

 private:
  struct Folder {
    std::filesystem::path path;
    std::vector<std::filesystem::path> created;  // deepest first
    std::filesystem::path inUseMark;
  };
  struct Staged {
    std::filesystem::path temporary;
    std::filesystem::path final;
  };
  void removeUncommitted();
  void removeInUseMarks();

  bool replaceExisting_;
  bool committed_ = false;
  std::vector<Folder> folders_;
  std::vector<Staged> staged_;
  std::vector<std::filesystem::path> written_;
  // Last, so that it is unregistered before the members it reads are gone.
  InterruptCleanup interruptCleanup_{[this] { removeUncommitted(); }};
};

}  // namespace ds::preview
