#include "tools/preview/output_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <map>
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
// The last field of a complete commit journal.
constexpr std::string_view JournalEnd = "end";
constexpr size_t JournalFields = 5;  // device, inode, temporary, final and saved name

std::atomic<uint64_t> nextSerial{0};

std::function<void()>& commitStepHook() {
  static std::function<void()> hook;
  return hook;
}

void commitStep() {
  if (commitStepHook()) commitStepHook()();
}

// A file that is there already, replaced only when the person asked for it.
ToolError alreadyExists(const fs::path& file) {
  return ToolError(ExitFailure, quotedName(file) + " already exists (use --force to replace it)");
}

bool parseNumber(std::string_view text, uint64_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && stop == end;
}

bool pathExists(const fs::path& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

bool isFile(const struct stat& status, dev_t device, ino_t inode) {
  return S_ISREG(status.st_mode) && status.st_dev == device && status.st_ino == inode;
}

int lockFile(int descriptor, int operation) {
  for (;;) {
    if (flock(descriptor, operation) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// The folder locked while a run creates and locks its in-use mark, and while a cleanup decides
// which runs are dead: a cleanup never sees a live run's mark before its lock is taken. Where
// the folder cannot be opened or locked (no read permission, some network file systems) both
// go on unguarded.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder)
      : descriptor_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        error_(descriptor_ < 0 ? errno : 0) {
    if (descriptor_ >= 0) lockFile(descriptor_, LOCK_EX);
  }
  ~FolderLock() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // The folder is gone (another run's cleanup removed it).
  bool folderMissing() const { return error_ == ENOENT; }

 private:
  int descriptor_;
  int error_;
};

// rename() that refuses to replace an existing file, where the file system allows.
int renameWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without RENAME_NOREPLACE: a hard link fails the same way on an existing name.
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  unlink(from.c_str());
  return 0;
}

// 0, or the errno of the write that failed.
int writeAll(int descriptor, const void* data, size_t size, off_t offset) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t count =
        pwrite(descriptor, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return count < 0 ? errno : ENOSPC;
    done += static_cast<size_t>(count);
  }
  return 0;
}

// What a commit is about to do in one folder, written into the run's in-use mark before the
// first name changes and emptied once the last has: a run that dies in between leaves the next
// one what it needs to undo it. Fields end in NUL, as no file name holds one.
struct JournalEntry {
  dev_t device = 0;  // of the file the run wrote, to know it again under its final name
  ino_t inode = 0;
  std::string temporary, final, saved;  // names in the folder; saved: where the replaced file goes
};

std::string journalText(const std::vector<JournalEntry>& entries) {
  std::string text;
  for (const JournalEntry& entry : entries) {
    for (const std::string& field : {std::to_string(entry.device), std::to_string(entry.inode),
                                     entry.temporary, entry.final, entry.saved}) {
      text += field;
      text += '\0';
    }
  }
  text += JournalEnd;
  text += '\0';
  return text;
}

bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

bool hasRole(const std::string& name, TemporaryName::Role role, pid_t pid) {
  const std::optional<TemporaryName> parsed = TemporaryName::parse(name);
  return parsed && parsed->role == role && parsed->pid == pid;
}

// The entries of a complete journal of `pid`'s, nothing for an empty, cut short or foreign one.
std::vector<JournalEntry> parseJournal(const std::string& text, pid_t pid) {
  std::vector<std::string> fields;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\0', start);
    if (end == std::string::npos) return {};
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (fields.empty() || fields.back() != JournalEnd || fields.size() % JournalFields != 1)
    return {};
  std::vector<JournalEntry> entries;
  for (size_t i = 0; i + JournalFields < fields.size(); i += JournalFields) {
    uint64_t device = 0, inode = 0;
    JournalEntry entry;
    entry.temporary = fields[i + 2];
    entry.final = fields[i + 3];
    entry.saved = fields[i + 4];
    if (!parseNumber(fields[i], device) || !parseNumber(fields[i + 1], inode) ||
        !hasRole(entry.temporary, TemporaryName::Role::Staged, pid) || !plainName(entry.final) ||
        (!entry.saved.empty() && !hasRole(entry.saved, TemporaryName::Role::Saved, pid))) {
      return {};
    }
    entry.device = static_cast<dev_t>(device);
    entry.inode = static_cast<ino_t>(inode);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string readWhole(int descriptor) {
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return text;
    text.append(buffer, static_cast<size_t>(count));
  }
}

// Puts back what a killed commit changed, from its journal: each replaced file under its name
// again, each name that was free taken back from the file the run put there.
void undoCommit(const fs::path& folder, const std::vector<JournalEntry>& journal) {
  for (auto entry = journal.rbegin(); entry != journal.rend(); ++entry) {
    const fs::path temporary = folder / entry->temporary, final = folder / entry->final;
    const fs::path saved = entry->saved.empty() ? fs::path() : folder / entry->saved;
    const bool savedThere = !saved.empty() && pathExists(saved);
    struct stat finalStatus;
    const bool finalThere = lstat(final.c_str(), &finalStatus) == 0;
    const bool finalOurs = finalThere && isFile(finalStatus, entry->device, entry->inode);
    if (pathExists(temporary)) {
      // Not renamed yet: the final name still holds the old file, or its copy does.
      unlink(temporary.c_str());
      if (savedThere && !finalThere) {
        rename(saved.c_str(), final.c_str());
      } else if (savedThere) {
        unlink(saved.c_str());
      }
    } else if (savedThere) {
      if (finalOurs || !finalThere) {
        rename(saved.c_str(), final.c_str());  // the new file goes as the old one comes back
      } else {
        unlink(saved.c_str());
      }
    } else if (finalOurs) {
      unlink(final.c_str());
    }
  }
}

// removeLeftovers() with the folder locked by the caller.
void clearLeftovers(const fs::path& folder) {
  struct Run {
    std::vector<fs::path> marks;
    std::vector<std::pair<fs::path, TemporaryName>> files;
  };
  std::map<pid_t, Run> runs;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::optional<TemporaryName> name = TemporaryName::parse(entry.path().filename());
    if (!name) continue;
    Run& run = runs[name->pid];
    if (name->role == TemporaryName::Role::InUse) {
      run.marks.push_back(entry.path());
    } else {
      run.files.emplace_back(entry.path(), std::move(*name));
    }
  }
  for (auto& [pid, run] : runs) {
    // A run is alive while it holds one of its marks locked; a process id says nothing, as
    // runs in other PID namespaces may share one.
    bool alive = false;
    std::vector<int> held;
    std::vector<JournalEntry> journal;
    for (const fs::path& mark : run.marks) {
      const int descriptor = open(mark.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (descriptor < 0) {
        if (errno != ENOENT) alive = true;  // cannot tell: left alone
        continue;
      }
      held.push_back(descriptor);
      if (lockFile(descriptor, LOCK_EX | LOCK_NB) != 0) {
        alive = true;
        break;
      }
      struct stat status;
      // Only a journal of the person's own is followed: another user's mark in a shared
      // folder could otherwise name their files.
      if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
          status.st_uid == geteuid()) {
        const std::vector<JournalEntry> entries = parseJournal(readWhole(descriptor), pid);
        journal.insert(journal.end(), entries.begin(), entries.end());
      }
    }
    if (!alive) {
      undoCommit(folder, journal);
      for (const auto& [path, name] : run.files) {
        if (name.role == TemporaryName::Role::Saved && run.marks.empty()) {
          // Left by a run that kept no journal: its commit stopped between saving the old file
          // and giving its name to the new one.
          const fs::path final = folder / name.finalName;
          if (!pathExists(final) && renameWithoutReplacing(path, final) == 0) continue;
        }
        unlink(path.c_str());
      }
      for (const fs::path& mark : run.marks) unlink(mark.c_str());
    }
    for (const int descriptor : held) close(descriptor);
  }
}

}  // namespace

std::string TemporaryName::text() const {
  const std::string id = std::string(Marker) + std::to_string(pid) + "-" + std::to_string(serial);
  const auto withFinalName = [&](std::string_view suffix) {
    const size_t room = MaxFileNameBytes - 1 - id.size() - suffix.size();
    size_t length = std::min(finalName.size(), room);
    // Never half a character: back to the start of the one that would be cut.
    if (length < finalName.size()) {
      while (length > 0 && (static_cast<uint8_t>(finalName[length]) & 0xc0) == 0x80) --length;
    }
    // Appended, not "." + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal plus a
    // temporary string.
    std::string name = ".";
    name.append(finalName, 0, length).append(id).append(suffix);
    return name;
  };
  switch (role) {
    case Role::InUse:
      return id + std::string(InUseSuffix);
    case Role::Staged:
      return withFinalName(StagedSuffix);
    case Role::Saved:
      return withFinalName(SavedSuffix);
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
  const FolderLock lock(folder);
  clearLeftovers(folder);
}

void setCommitStepHook(std::function<void()> hook) { commitStepHook() = std::move(hook); }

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

OutputFiles::OutputFiles(bool replaceExisting, const Interruption& interruption)
    : replaceExisting_(replaceExisting), interruption_(interruption) {}

OutputFiles::~OutputFiles() {
  const auto hold = interruption_.lock();
  for (Staged& file : staged_) {
    if (file.descriptor >= 0) close(file.descriptor);
    file.descriptor = -1;
  }
  if (committed_) {
    removeInUseMarks();
  } else {
    removeUncommitted();
  }
}

void OutputFiles::openFolder(const fs::path& folder) { folderIndex(folder); }

size_t OutputFiles::folderIndex(const fs::path& folder) {
  const auto hold = interruption_.lock();
  for (size_t i = 0; i < folders_.size(); ++i) {
    if (folders_[i].path == folder) return i;
  }
  checkOutputFolder(folder);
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
        struct stat status;
        // Not known again, so never removed, if it is already gone or replaced.
        if (lstat(level->c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
          createdFolders_.push_back({*level, status.st_dev, status.st_ino});
        }
      } else if (errno != EEXIST) {
        throw ToolError(ExitFailure, "cannot create the output folder " + quotedName(folder) +
                                         ": " + systemMessage(errno));
      }
    }
    // ENOENT: another run's cleanup took the folder away between our mkdir and now; EEXIST: a
    // run in another PID namespace has the same process id and serial.
    const FolderLock lock(folder);
    if (lock.folderMissing() && attempt < MaxAttempts) continue;
    const TemporaryName inUse{TemporaryName::Role::InUse, "", getpid(), nextSerial++};
    const fs::path mark = folder / inUse.text();
    const int descriptor =
        open(mark.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      if ((errno == ENOENT || errno == EEXIST) && attempt < MaxAttempts) continue;
      throw ToolError(ExitFailure,
                      "cannot write in " + quotedName(folder) + ": " + systemMessage(errno));
    }
    // Held for the run's life; where locks are not supported other runs cannot tell it is
    // alive and leave the folder alone.
    lockFile(descriptor, LOCK_EX | LOCK_NB);
    folders_.push_back({folder, mark, descriptor});
    clearLeftovers(folder);
    return folders_.size() - 1;
  }
}

int OutputFiles::stage(const fs::path& finalPath) {
  const auto hold = interruption_.lock();
  const fs::path folder = finalPath.has_parent_path() ? finalPath.parent_path() : fs::path(".");
  const size_t folderNumber = folderIndex(folder);
  const TemporaryName base{TemporaryName::Role::Staged, finalPath.filename().string(), getpid(), 0};
  for (int attempt = 0;; ++attempt) {
    TemporaryName name = base;
    name.serial = nextSerial++;
    const fs::path temporary = folder / name.text();
    // The mode lets the umask decide, as for any file the user creates.
    const int descriptor =
        open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      struct stat status;
      if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        close(descriptor);
        unlink(temporary.c_str());
        throw ToolError(ExitFailure,
                        "cannot write in " + quotedName(folder) + ": " + systemMessage(error));
      }
      staged_.push_back(
          {temporary, finalPath, folderNumber, descriptor, status.st_dev, status.st_ino});
      return descriptor;
    }
    if (errno != EEXIST || attempt >= MaxAttempts) {
      throw ToolError(ExitFailure,
                      "cannot write in " + quotedName(folder) + ": " + systemMessage(errno));
    }
  }
}

void OutputFiles::stage(const fs::path& finalPath, std::span<const uint8_t> contents) {
  int descriptor = -1;
  size_t index = 0;
  {
    const auto hold = interruption_.lock();
    descriptor = stage(finalPath);
    index = staged_.size() - 1;
  }
  // Outside the lock, so that other threads stage their files meanwhile.
  if (const int error = writeAll(descriptor, contents.data(), contents.size(), 0); error != 0) {
    throw ToolError(ExitFailure,
                    "cannot write " + quotedName(finalPath) + ": " + systemMessage(error));
  }
  const auto hold = interruption_.lock();
  closeStaged(staged_[index]);
}

void OutputFiles::closeStaged(Staged& file) {
  if (file.descriptor < 0) return;
  const int result = close(file.descriptor);
  file.descriptor = -1;
  // Some file systems report a failed write only here.
  if (result != 0 && errno != EINTR) {
    throw ToolError(ExitFailure,
                    "cannot write " + quotedName(file.final) + ": " + systemMessage(errno));
  }
}

void OutputFiles::writeJournals(const std::vector<fs::path>& saved) {
  for (size_t folder = 0; folder < folders_.size(); ++folder) {
    std::vector<JournalEntry> entries;
    for (size_t i = 0; i < staged_.size(); ++i) {
      const Staged& file = staged_[i];
      if (file.folder != folder) continue;
      entries.push_back({file.device, file.inode, file.temporary.filename().string(),
                         file.final.filename().string(), saved[i].filename().string()});
    }
    if (entries.empty()) continue;
    const std::string text = journalText(entries);
    const int error = writeAll(folders_[folder].inUseDescriptor, text.data(), text.size(), 0);
    if (error != 0) {
      // The journal, not any one file: every file is complete, the record of the commit is not.
      throw ToolError(ExitFailure, "cannot write the commit's journal " +
                                       quotedName(folders_[folder].inUseMark) + ": " +
                                       systemMessage(error) + "; nothing was written");
    }
  }
  commitStep();
}

void OutputFiles::commit() {
  const auto hold = interruption_.lock();
  for (Staged& file : staged_) closeStaged(file);
  // Where each replaced file goes, named before the journal says so.
  std::vector<fs::path> savedNames;
  for (const Staged& file : staged_) {
    const TemporaryName saved{TemporaryName::Role::Saved, file.final.filename().string(), getpid(),
                              nextSerial++};
    savedNames.push_back(file.final.parent_path() / saved.text());
  }
  writeJournals(savedNames);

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
  const auto isOurs = [](const fs::path& path, const Staged& file) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && isFile(status, file.device, file.inode);
  };
  const std::string replaced = "the file it was written to was replaced by someone else";

  for (size_t i = 0; i < staged_.size(); ++i) {
    const Staged& file = staged_[i];
    Step& step = steps.emplace_back(Step{&file, {}, false, false});
    // Only what this run wrote takes the name: not a link or file put in its place.
    if (!isOurs(file.temporary, file)) fail(file, replaced);
    struct stat status;
    if (lstat(file.final.c_str(), &status) == 0) {
      if (!replaceExisting_) {
        undo();
        throw alreadyExists(file.final);
      }
      if (S_ISDIR(status.st_mode)) fail(file, "a folder stands there");
      step.saved = savedNames[i];
      // A second name for the old file keeps the final name filled all through the commit;
      // where links are not allowed the old file moves aside for a moment instead.
      if (link(file.final.c_str(), step.saved.c_str()) == 0) {
        step.savedByLink = true;
      } else if (rename(file.final.c_str(), step.saved.c_str()) != 0) {
        const int error = errno;
        step.saved.clear();
        fail(file, systemMessage(error));
      }
      commitStep();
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
    if (!isOurs(file.final, file)) fail(file, replaced);
    commitStep();
  }
  // Every name is given: from here a killed commit is finished by the next cleanup, not undone.
  for (const Folder& folder : folders_) {
    if (ftruncate(folder.inUseDescriptor, 0) != 0) {
      // Keep the journal from undoing a finished commit: the mark goes at once.
      unlink(folder.inUseMark.c_str());
    }
  }
  commitStep();
  for (const Step& step : steps) {
    if (!step.saved.empty()) {
      unlink(step.saved.c_str());
      commitStep();
    }
    written_.push_back(step.file->final);
  }
  staged_.clear();
  committed_ = true;
}

void OutputFiles::removeUncommitted() {
  for (const Staged& file : staged_) unlink(file.temporary.c_str());
  staged_.clear();
  removeInUseMarks();
  // Deepest first: rmdir() takes only an empty folder, so one that holds anyone else's files
  // stays, and a folder this run made inside another it made goes before it.
  for (auto level = createdFolders_.rbegin(); level != createdFolders_.rend(); ++level) {
    struct stat status;
    if (lstat(level->path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_dev == level->device && status.st_ino == level->inode) {
      rmdir(level->path.c_str());
    }
  }
  createdFolders_.clear();
}

void OutputFiles::removeInUseMarks() {
  for (Folder& folder : folders_) {
    // Removed before the lock is let go, so that no cleanup takes it for a dead run's.
    unlink(folder.inUseMark.c_str());
    if (folder.inUseDescriptor >= 0) close(folder.inUseDescriptor);
    folder.inUseDescriptor = -1;
  }
  folders_.clear();
}

}  // namespace ds::preview
