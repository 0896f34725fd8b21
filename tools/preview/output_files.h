// The files of one run, all or nothing: each is written under a hidden temporary name beside
// its final one and takes that name at commit(), once every file of the run is complete. A run
// that fails or is stopped leaves the folders as it found them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/preview/interruption.h"

namespace ds::preview {

// A hidden name of the tool's own in an output folder. Each carries the process id of the run
// that made it, so that a later run can tell the leftovers of a dead one (killed, crashed) from
// those of a live one, whose in-use mark it holds locked, and remove them.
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

  // At most MaxFileNameBytes: a final name too long to fit is cut short (at the start of a UTF-8
  // character), and parse() then gives the shortened one.
  std::string text() const;
  static std::optional<TemporaryName> parse(const std::string& fileName);
};

inline constexpr size_t MaxFileNameBytes = 255;

// Removes from `folder` what runs that have ended left behind: files waiting for their names
// go; a commit that was killed half-way is undone, each replaced file back under its name and
// each new name taken back; a commit killed after its last rename is finished. A run has ended
// when nobody holds its in-use mark locked.
void removeLeftovers(const std::filesystem::path& folder);

// Refuses, before anything is rendered, a destination that is one of the inputs (ExitUsage),
// a folder, or (without replaceExisting) an existing file.
void checkDestinations(const std::vector<std::filesystem::path>& destinations,
                       const std::vector<std::filesystem::path>& inputs, bool replaceExisting);
// Refuses an output folder that exists but is not a folder.
void checkOutputFolder(const std::filesystem::path& folder);

// For tests: runs after each change a commit makes in the folders, so that a test can stop the
// process at every point of a commit.
void setCommitStepHook(std::function<void()> hook);

class OutputFiles {
 public:
  // `interruption`'s lock is held while the files and folders its cleanup removes change.
  OutputFiles(bool replaceExisting, const Interruption& interruption);
  // Without commit(): removes every temporary file and the folders this run created, each
  // only when nothing else is in it.
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Creates `folder` and its missing parents, and marks it in use until the run ends (a file
  // held locked), so that another run's cleanup leaves it alone. Clears what dead runs left in
  // it.
  void openFolder(const std::filesystem::path& folder);

  // A new empty file, created under a temporary name beside `finalPath` (never following a
  // link), that takes finalPath at commit(); its folder is opened when it was not. The answer
  // is the file's descriptor, open for reading, writing and seeking: writers write through it,
  // never by name. It stays this object's, closed at commit() or at the end of the run. Safe to
  // call from several threads.
  int stage(const std::filesystem::path& finalPath);
  // The same, writing `contents` into it and closing it.
  void stage(const std::filesystem::path& finalPath, std::span<const uint8_t> contents);

  // Gives every staged file its name, in the order staged, and only a file this run wrote: one
  // whose temporary name now names another file is refused. If one fails, the names already
  // given are taken back and replaced files restored, and ToolError says why. A commit killed
  // part-way is undone by the next run's cleanup (see removeLeftovers).
  void commit();
  // The final paths, in the order staged, once committed.
  const std::vector<std::filesystem::path>& written() const { return written_; }

 private:
  struct Folder {
    std::filesystem::path path;
    std::filesystem::path inUseMark;
    int inUseDescriptor = -1;  // holds the lock; the commit's journal is written into it
  };
  struct Staged {
    std::filesystem::path temporary;
    std::filesystem::path final;
    size_t folder = 0;    // in folders_
    int descriptor = -1;  // until closed
    dev_t device = 0;     // of the file this run wrote, to know it again at commit
    ino_t inode = 0;
  };
  size_t folderIndex(const std::filesystem::path& folder);
  void closeStaged(Staged& file);
  void writeJournals(const std::vector<std::filesystem::path>& saved);
  void removeUncommitted();
  void removeInUseMarks();

  bool replaceExisting_;
  const Interruption& interruption_;
  bool committed_ = false;
  std::vector<Folder> folders_;
  // By this run, parents first, each known by its device and inode: a folder the person put at
  // the same name meanwhile is theirs, and stays.
  struct CreatedFolder {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::vector<CreatedFolder> createdFolders_;
  std::vector<Staged> staged_;
  std::vector<std::filesystem::path> written_;
  // Last, so that it is unregistered before the members it reads are gone.
  InterruptCleanup interruptCleanup_{[this] { removeUncommitted(); }};
};

}  // namespace ds::preview
