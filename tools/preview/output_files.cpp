#include "tools/preview/output_files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view Marker = ".ds-preview-";
constexpr std::string_view StagedSuffix = ".tmp";
constexpr std::string_view SavedSuffix = ".old";
constexpr std::string_view InUseSuffix = ".run";
// Attempts at a fresh temporary name, and at a folder another run's cleanup keeps removing.
constexpr int MaxAttempts = 100;

std::atomic<uint64_t> nextSerial{0};

// A file that is there already, replaced only when the person asked for it.
ToolError alreadyExists(const fs::path& file) {
  return ToolError(ExitFailure, quotedName(file) + " already exists (use --force to replace it)");
}

bool parseNumber(std::string_view text, uint64_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && stop == end;
}

bool processAlive(pid_t pid) {
  // EPERM: it exists, under another user.
  return pid == getpid() || kill(pid, 0) == 0 || errno == EPERM;
}

bool pathExists(const fs::path& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// rename() that refuses to replace an existing file, where the file system allows.
int renameWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without RENAME_NOREPLACE: a hard link fails the same way on an existing name.
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  unlink(from.c_str());
  return 0;
}

void writeAll(int descriptor, std::span<const uint8_t> contents, const fs::path& final) {
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t count = write(descriptor, contents.data() + done, contents.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      const int error = count < 0 ? errno : ENOSPC;
      close(descriptor);
      throw ToolError(ExitFailure,
                      "cannot write " + quotedName(final) + ": " + systemMessage(error));
    }
    done += static_cast<size_t>(count);
  }
  if (close(descriptor) != 0) {
    throw ToolError(ExitFailure, "cannot write " + quotedName(final) + ": " + systemMessage(errno));
  }
}

}  // namespace

std::string TemporaryName::text() const {
  const std::string id = std::string(Marker) + std::to_string(pid) + "-" + std::to_string(serial);
  switch (role) {
    case Role::InUse:
      return id + std::string(InUseSuffix);
    case Role::Staged:
      return "." + finalName + id + std::string(StagedSuffix);
    case Role::Saved:
      return "." + finalName + id + std::string(SavedSuffix);
  }
  return id;
}

std::optional<TemporaryName> TemporaryName::parse(const std::string& fileName) {
  const std::string_view name = fileName;
  const size_t marker = name.rfind(Marker);
  if (name.empty() || name.front() != '.' || marker == std::string_view::npos) return std::nullopt;
  TemporaryName parsed;
  std::string_view id = name.substr(marker + Marker.size());
  if (marker == 0 && id.ends_with(InUseSuffix)) {
    parsed.role = Role::InUse;
  } else if (marker >= 2 && id.ends_with(StagedSuffix)) {
    parsed.role = Role::Staged;
  } else if (marker >= 2 && id.ends_with(SavedSuffix)) {
    parsed.role = Role::Saved;
  } else {
    return std::nullopt;
  }
  static_assert(InUseSuffix.size() == StagedSuffix.size() &&
                SavedSuffix.size() == StagedSuffix.size());
  id.remove_suffix(StagedSuffix.size());
  const size_t dash = id.find('-');
  uint64_t pid = 0;
  if (dash == std::string_view::npos || !parseNumber(id.substr(0, dash), pid) ||
      !parseNumber(id.substr(dash + 1), parsed.serial) || pid == 0 || pid > uint64_t{INT32_MAX}) {
    return std::nullopt;
  }
  parsed.pid = static_cast<pid_t>(pid);
  if (parsed.role != Role::InUse) parsed.finalName = std::string(name.substr(1, marker - 1));
  return parsed;
}

void removeLeftovers(const fs::path& folder) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::optional<TemporaryName> name = TemporaryName::parse(entry.path().filename());
    if (!name || processAlive(name->pid)) continue;
    if (name->role == TemporaryName::Role::Saved) {
      // Its commit stopped between saving it and giving its name to the new file.
      const fs::path final = folder / name->finalName;
      if (!pathExists(final) && renameWithoutReplacing(entry.path(), final) == 0) continue;
    }
    unlink(entry.path().c_str());
  }
}

void checkOutputFolder(const fs::path& folder) {
  struct stat status;
  if (stat(folder.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
    throw ToolError(ExitFailure, "cannot use " + quotedName(folder) +
                                     " as the output folder: it is not a folder");
  }
}

void checkDestinations(const std::vector<fs::path>& destinations,
                       const std::vector<fs::path>& inputs, bool replaceExisting) {
  for (const fs::path& target : destinations) {
    struct stat status;
    if (lstat(target.c_str(), &status) != 0) continue;
    std::error_code error;
    for (const fs::path& input : inputs) {
      if (fs::equivalent(input, target, error)) {
        throw ToolError(ExitUsage, "refusing to write " + quotedName(target) +
                                       ": it is the input picture " + quotedName(input));
      }
    }
    if (S_ISDIR(status.st_mode)) {
      throw ToolError(ExitFailure,
                      "cannot write " + quotedName(target) + ": a folder stands there");
    }
    if (!replaceExisting) {
      throw alreadyExists(target);
    }
  }
}

OutputFiles::OutputFiles(bool replaceExisting) : replaceExisting_(replaceExisting) {}

OutputFiles::~OutputFiles() {
  const auto hold = interruptLock();
  if (committed_) {
    removeInUseMarks();
  } else {
    removeUncommitted();
  }
}

void OutputFiles::openFolder(const fs::path& folder) {
  const auto hold = interruptLock();
  for (const Folder& open : folders_) {
    if (open.path == folder) return;
  }
  checkOutputFolder(folder);
  const TemporaryName inUse{TemporaryName::Role::InUse, "", getpid(), nextSerial++};
  Folder opened{folder, {}, folder / inUse.text()};
  for (int attempt = 0;; ++attempt) {
    // Each missing level made one by one, so that only those this run made are its to remove.
    std::vector<fs::path> missing;
    for (fs::path level = folder; !level.empty() && !pathExists(level);
         level = level.parent_path()) {
      missing.push_back(level);
      if (level == level.parent_path()) break;
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
      if (mkdir(level->c_str(), 0777) == 0) {
        opened.created.insert(opened.created.begin(), *level);
      } else if (errno != EEXIST) {
        const int error = errno;
        folders_.push_back(opened);  // so that what was made goes again
        throw ToolError(ExitFailure, "cannot create the output folder " + quotedName(folder) +
                                         ": " + systemMessage(error));
      }
    }
    const int descriptor =
        open(opened.inUseMark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      close(descriptor);
      break;
    }
    // ENOENT: another run's cleanup took the folder away between our mkdir and now.
    if (errno != ENOENT || attempt >= MaxAttempts) {
      const int error = errno;
      folders_.push_back({folder, opened.created, {}});
      throw ToolError(ExitFailure,
                      "cannot write in " + quotedName(folder) + ": " + systemMessage(error));
    }
  }
  folders_.push_back(opened);
  removeLeftovers(folder);
}

fs::path OutputFiles::stage(const fs::path& finalPath) {
  const auto hold = interruptLock();
  const fs::path folder = finalPath.has_parent_path() ? finalPath.parent_path() : fs::path(".");
  openFolder(folder);
  const TemporaryName base{TemporaryName::Role::Staged, finalPath.filename().string(), getpid(), 0};
  for (int attempt = 0;; ++attempt) {
    TemporaryName name = base;
    name.serial = nextSerial++;
    const fs::path temporary = folder / name.text();
    // The mode lets the umask decide, as for any file the user creates.
    const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      close(descriptor);
      staged_.push_back({temporary, finalPath});
      return temporary;
    }
    if (errno != EEXIST || attempt >= MaxAttempts) {
      throw ToolError(ExitFailure,
                      "cannot write in " + quotedName(folder) + ": " + systemMessage(errno));
    }
  }
}

void OutputFiles::stage(const fs::path& finalPath, std::span<const uint8_t> contents) {
  const fs::path temporary = stage(finalPath);
  const int descriptor = open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (descriptor < 0) {
    throw ToolError(ExitFailure,
                    "cannot write " + quotedName(finalPath) + ": " + systemMessage(errno));
  }
  writeAll(descriptor, contents, finalPath);
}

void OutputFiles::commit() {
  const auto hold = interruptLock();
  // What each step did, so that a failure can undo the steps before it, last first.
  struct Step {
    const Staged* file;
    fs::path saved;            // the replaced file's copy; empty when the name was free
    bool savedByLink = false;  // the old file also kept its name until the rename
    bool renamed = false;
  };
  std::vector<Step> steps;
  const auto undo = [&steps] {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
      const char* final = step->file->final.c_str();
      if (step->saved.empty()) {
        if (step->renamed) rename(final, step->file->temporary.c_str());
      } else if (step->renamed || !step->savedByLink) {
        rename(step->saved.c_str(), final);  // the old file back, in one step
      } else {
        unlink(step->saved.c_str());
      }
    }
  };
  const auto fail = [&](const Staged& file, const std::string& reason) {
    undo();
    throw ToolError(ExitFailure, "cannot write " + quotedName(file.final) + ": " + reason +
                                     "; nothing was written");
  };

  for (const Staged& file : staged_) {
    Step& step = steps.emplace_back(Step{&file, {}, false, false});
    struct stat status;
    if (lstat(file.final.c_str(), &status) == 0) {
      if (!replaceExisting_) {
        undo();
        throw alreadyExists(file.final);
      }
      if (S_ISDIR(status.st_mode)) fail(file, "a folder stands there");
      TemporaryName saved{TemporaryName::Role::Saved, file.final.filename().string(), getpid(),
                          nextSerial++};
      step.saved = file.final.parent_path() / saved.text();
      // A second name for the old file keeps the final name filled all through the commit;
      // where links are not allowed the old file moves aside for a moment instead.
      if (link(file.final.c_str(), step.saved.c_str()) == 0) {
        step.savedByLink = true;
      } else if (rename(file.final.c_str(), step.saved.c_str()) != 0) {
        const int error = errno;
        step.saved.clear();
        fail(file, systemMessage(error));
      }
    }
    const int result = replaceExisting_ ? rename(file.temporary.c_str(), file.final.c_str())
                                        : renameWithoutReplacing(file.temporary, file.final);
    if (result != 0) {
      const int error = errno;
      if (error == EEXIST) {
        undo();
        throw alreadyExists(file.final);
      }
      fail(file, systemMessage(error));
    }
    step.renamed = true;
  }
  for (const Step& step : steps) {
    if (!step.saved.empty()) unlink(step.saved.c_str());
    written_.push_back(step.file->final);
  }
  staged_.clear();
  committed_ = true;
}

void OutputFiles::removeUncommitted() {
  for (const Staged& file : staged_) unlink(file.temporary.c_str());
  staged_.clear();
  removeInUseMarks();
  for (const Folder& folder : folders_) {
    // rmdir() takes only an empty folder: one that holds anyone else's files stays.
    for (const fs::path& level : folder.created) rmdir(level.c_str());
  }
  folders_.clear();
}

void OutputFiles::removeInUseMarks() {
  for (const Folder& folder : folders_) {
    if (!folder.inUseMark.empty()) unlink(folder.inUseMark.c_str());
  }
}

}  // namespace ds::preview
