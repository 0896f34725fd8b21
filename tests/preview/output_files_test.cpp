// The files of a run, in-process: temporary names, the all-or-nothing commit, what a failed
// run takes away, and the leftovers of dead runs.
#include "tools/preview/output_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/preview/preview_test_support.h"
#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace {
namespace fs = std::filesystem;
using test::fileContents;
using test::folderEntries;
using Role = TemporaryName::Role;

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A process id that belongs to no process: a child that has ended and been reaped.
pid_t deadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(TemporaryNames, ReadBackWhatTheyWriteAndNothingElse) {
  for (const TemporaryName& name :
       {TemporaryName{Role::Staged, "frame-0001.png", 4242, 7},
        TemporaryName{Role::Saved, "contact-sheet.png", 1, 0},
        TemporaryName{Role::InUse, "", 99999, 3},
        TemporaryName{Role::Staged, "odd.ds-preview-1-2.tmp.png", 5, 6}}) {
    const std::optional<TemporaryName> parsed = TemporaryName::parse(name.text());
    ASSERT_TRUE(parsed) << name.text();
    EXPECT_EQ(parsed->role, name.role) << name.text();
    EXPECT_EQ(parsed->finalName, name.finalName) << name.text();
    EXPECT_EQ(parsed->pid, name.pid) << name.text();
    EXPECT_EQ(parsed->serial, name.serial) << name.text();
  }
  for (const char* other :
       {"frame-0001.png", ".frame-0001.png.tmp", ".frame.ds-preview-12.tmp",
        ".frame.ds-preview-x-1.tmp", ".frame.ds-preview-0-1.tmp", ".ds-preview-12-1.tmp",
        "frame.ds-preview-12-1.tmp", ".frame.ds-preview-12-1.tmp~", ".ds-preview-12-1.old"}) {
    EXPECT_FALSE(TemporaryName::parse(other)) << other;
  }
}

// A final name too long to fit beside the marker is cut short, never in the middle of a
// character, and the name still reads back as the tool's.
TEST(TemporaryNames, LongFinalNamesAreShortenedToFit) {
  std::string accented;
  while (accented.size() + 2 <= MaxFileNameBytes) accented += "\xc3\xa9";  // é
  for (const std::string& finalName :
       {std::string(MaxFileNameBytes, 'x'), std::string(232, 'y') + ".mkv", accented}) {
    for (const Role role : {Role::Staged, Role::Saved}) {
      const TemporaryName name{role, finalName, 2147483647, 18446744073709551615u};
      const std::string text = name.text();
      EXPECT_LE(text.size(), MaxFileNameBytes);
      const std::optional<TemporaryName> parsed = TemporaryName::parse(text);
      ASSERT_TRUE(parsed) << text;
      EXPECT_EQ(parsed->role, role);
      EXPECT_EQ(parsed->pid, name.pid);
      EXPECT_EQ(parsed->serial, name.serial);
      EXPECT_EQ(finalName.rfind(parsed->finalName, 0), 0u) << text;
      EXPECT_FALSE(parsed->finalName.empty());
      if (parsed->finalName.size() < finalName.size()) {
        EXPECT_NE(static_cast<uint8_t>(finalName[parsed->finalName.size()]) & 0xc0, 0x80) << text;
      }
    }
  }
}

// An in-use mark held locked, as a live run holds its own.
class HeldMark {
 public:
  explicit HeldMark(const fs::path& path) {
    test::writeBytes(path, "");
    descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0 || flock(descriptor_, LOCK_EX) != 0)
      ADD_FAILURE() << "cannot lock " << path;
  }
  ~HeldMark() { close(descriptor_); }
  HeldMark(const HeldMark&) = delete;
  HeldMark& operator=(const HeldMark&) = delete;

 private:
  int descriptor_ = -1;
};

// Every entry of a folder and what it holds.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : folderEntries(folder))
    contents[name] = fileContents(folder / name);
  return contents;
}

class OutputFilesTest : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return scratch_ / name; }
  test::ScratchFolder scratch_;
};

TEST_F(OutputFilesTest, CommitGivesEveryNameAndLeavesNothingElse) {
  fs::create_directory(at("out"));
  test::writeBytes(at("out/frame-0000.png"), "old 0");
  {
    OutputFiles files(true, signalInterruption());
    files.stage(at("out/frame-0000.png"), bytes("new 0"));
    files.stage(at("out/frame-0001.png"), bytes("new 1"));
    EXPECT_EQ(fileContents(at("out/frame-0000.png")), "old 0");  // nothing final before commit
    files.commit();
    EXPECT_EQ(files.written(),
              (std::vector<fs::path>{at("out/frame-0000.png"), at("out/frame-0001.png")}));
  }
  EXPECT_EQ(folderEntries(at("out")),
            (std::vector<std::string>{"frame-0000.png", "frame-0001.png"}));
  EXPECT_EQ(fileContents(at("out/frame-0000.png")), "new 0");
  EXPECT_EQ(fileContents(at("out/frame-0001.png")), "new 1");
}

// A folder appears where the third file goes after the run has checked its destinations: the
// commit fails there and takes back the two names it gave, the replaced file included.
TEST_F(OutputFilesTest, FailedCommitUndoesEveryNameItGave) {
  for (const bool replaceExisting : {true, false}) {
    const fs::path out = at(replaceExisting ? "forced" : "plain");
    fs::create_directory(out);
    if (replaceExisting) test::writeBytes(out / "frame-0000.png", "old 0");
    {
      OutputFiles files(replaceExisting, signalInterruption());
      files.stage(out / "frame-0000.png", bytes("new 0"));
      files.stage(out / "frame-0001.png", bytes("new 1"));
      files.stage(out / "frame-0002.png", bytes("new 2"));
      fs::create_directory(out / "frame-0002.png");
      try {
        files.commit();
        ADD_FAILURE() << "the commit went through";
      } catch (const ToolError& error) {
        const std::string expected = replaceExisting
                                         ? "cannot write '" + (out / "frame-0002.png").string() +
                                               "': a folder stands there; nothing was written"
                                         : "'" + (out / "frame-0002.png").string() +
                                               "' already exists (use --force to replace it)";
        EXPECT_EQ(error.what(), expected);
      }
    }
    const std::vector<std::string> expected =
        replaceExisting ? std::vector<std::string>{"frame-0000.png", "frame-0002.png"}
                        : std::vector<std::string>{"frame-0002.png"};
    EXPECT_EQ(folderEntries(out), expected) << out;
    if (replaceExisting) {
      EXPECT_EQ(fileContents(out / "frame-0000.png"), "old 0");
    }
    EXPECT_TRUE(fs::is_directory(out / "frame-0002.png"));
  }
}

// Only the levels this run created go, and each only when empty: another run's files (or its
// in-use mark) keep a folder in place.
TEST_F(OutputFilesTest, FailedRunRemovesOnlyTheFoldersItMadeAndOnlyWhenEmpty) {
  fs::create_directory(at("kept"));
  {
    OutputFiles files(false, signalInterruption());
    files.stage(at("kept/new/deeper/frame.png"), bytes("x"));
  }
  EXPECT_EQ(folderEntries(at("kept")), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(at("kept")));

  // Two folders made inside a third this run made too: all three go, the deepest first.
  {
    OutputFiles files(false, signalInterruption());
    files.stage(at("new/pngs/frame.png"), bytes("x"));
    files.stage(at("new/sub/clip.mkv"), bytes("x"));
  }
  EXPECT_FALSE(fs::exists(at("new")));

  const std::string otherRun = TemporaryName{Role::InUse, "", getppid(), 0}.text();
  {
    OutputFiles files(false, signalInterruption());
    files.stage(at("shared/frame.png"), bytes("x"));
    test::writeBytes(at("shared") / otherRun, "");
  }
  EXPECT_EQ(folderEntries(at("shared")), std::vector<std::string>{otherRun});
}

// A folder the run made, then deleted and made again by the person, is theirs: the failed run
// leaves it, though it is empty. (The run's own is moved aside, so its inode is not reused.)
TEST_F(OutputFilesTest, AFolderReplacedDuringTheRunIsNotRemoved) {
  {
    OutputFiles files(false, signalInterruption());
    files.stage(at("made/frame.png"), bytes("x"));
    fs::rename(at("made"), at("moved-away"));
    fs::create_directory(at("made"));
  }
  EXPECT_TRUE(fs::is_directory(at("made")));
  EXPECT_EQ(folderEntries(at("made")), std::vector<std::string>{});
}

// A disk that fills after the files are written, as the commit writes its journal: the message
// names the journal, not a file that was written whole, and nothing takes a name.
TEST_F(OutputFilesTest, AJournalThatCannotBeWrittenIsNamed) {
  const test::SmallFileSystem disk(at("disk"), 64 << 10, test::SmallFileSystem::Access::ReadWrite);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  const fs::path out = at("disk/out");
  OutputFiles files(false, signalInterruption());
  files.stage(out / "frame-0000.png", bytes("complete"));
  {
    const int filler = open(at("disk/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'f');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    close(filler);
  }
  try {
    files.commit();
    ADD_FAILURE() << "the commit went through on a full disk";
  } catch (const ToolError& error) {
    const std::string message = error.what();
    EXPECT_EQ(
        message.rfind("cannot write the commit's journal '" + out.string() + "/.ds-preview-", 0),
        0u)
        << message;
    EXPECT_TRUE(message.ends_with(".run': No space left on device; nothing was written"))
        << message;
  }
  EXPECT_FALSE(fs::exists(out / "frame-0000.png"));
}

TEST_F(OutputFilesTest, LeftoversOfDeadRunsAreCleared) {
  const pid_t dead = deadPid(), older = deadPid(), alive = getppid();
  fs::create_directory(at("out"));
  test::writeBytes(at("out/kept.png"), "present");
  const HeldMark aliveMark(at("out") / TemporaryName{Role::InUse, "", alive, 0}.text());
  const struct {
    std::string name;
    std::string contents;
  } files[] = {
      {TemporaryName{Role::Staged, "frame-0000.png", dead, 1}.text(), "half"},
      {TemporaryName{Role::InUse, "", dead, 0}.text(), ""},
      // A commit that gave every name and died before removing what they replaced.
      {TemporaryName{Role::Saved, "kept.png", dead, 3}.text(), "older"},
      // A run that kept no mark or journal, died between saving the old file and renaming
      // the new one.
      {TemporaryName{Role::Saved, "restored.png", older, 2}.text(), "old"},
      {TemporaryName{Role::Staged, "frame-0001.png", alive, 4}.text(), "in progress"},
      {".frame-0002.png.tmp", "not ours"},
  };
  for (const auto& file : files) test::writeBytes(at("out") / file.name, file.contents);
  removeLeftovers(at("out"));
  std::vector<std::string> expected = {
      TemporaryName{Role::Staged, "frame-0001.png", alive, 4}.text(),
      TemporaryName{Role::InUse, "", alive, 0}.text(), ".frame-0002.png.tmp", "kept.png",
      "restored.png"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folderEntries(at("out")), expected);
  EXPECT_EQ(fileContents(at("out/restored.png")), "old");
  EXPECT_EQ(fileContents(at("out/kept.png")), "present");
}

// Whether a run is alive is its mark's lock, not its process id: a run in another PID namespace
// may carry an id no process has here, or one a different process has.
TEST_F(OutputFilesTest, ARunIsAliveWhileItsMarkIsLockedWhateverItsProcessId) {
  fs::create_directory(at("out"));
  const pid_t lockedPid = deadPid(), unlockedPid = getppid();
  const std::string lockedFile = TemporaryName{Role::Staged, "a.png", lockedPid, 1}.text();
  const std::string lockedMark = TemporaryName{Role::InUse, "", lockedPid, 0}.text();
  auto mark = std::make_unique<HeldMark>(at("out") / lockedMark);
  test::writeBytes(at("out") / lockedFile, "a");
  test::writeBytes(at("out") / TemporaryName{Role::InUse, "", unlockedPid, 0}.text(), "");
  test::writeBytes(at("out") / TemporaryName{Role::Staged, "b.png", unlockedPid, 1}.text(), "b");
  test::writeBytes(at("out") / TemporaryName{Role::Staged, "c.png", unlockedPid + 1, 1}.text(),
                   "no mark at all");
  removeLeftovers(at("out"));
  std::vector<std::string> expected = {lockedFile, lockedMark};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folderEntries(at("out")), expected);

  mark.reset();  // the run ends without its own cleanup, as a killed one does
  removeLeftovers(at("out"));
  EXPECT_EQ(folderEntries(at("out")), std::vector<std::string>{});
}

// A staged name that another program turned into a link (or another file) while the run wrote
// is not committed: its target keeps its bytes, and no link takes the final name.
TEST_F(OutputFilesTest, CommitRefusesAStagedNameThatNoLongerNamesWhatTheRunWrote) {
  fs::create_directory(at("out"));
  test::writeBytes(at("outside"), "theirs");
  for (const bool throughDescriptor : {false, true}) {
    const fs::path final = at("out") / (throughDescriptor ? "clip.mkv" : "frame.png");
    {
      OutputFiles files(true, signalInterruption());
      const int descriptor = throughDescriptor ? files.stage(final) : -1;
      if (!throughDescriptor) files.stage(final, bytes("new"));
      fs::path temporary;
      for (const std::string& name : folderEntries(at("out"))) {
        const std::optional<TemporaryName> parsed = TemporaryName::parse(name);
        if (parsed && parsed->role == Role::Staged) temporary = at("out") / name;
      }
      ASSERT_FALSE(temporary.empty());
      fs::remove(temporary);
      fs::create_symlink(at("outside"), temporary);
      if (throughDescriptor) {
        ASSERT_EQ(write(descriptor, "new", 3), 3);
      }
      try {
        files.commit();
        ADD_FAILURE() << "the commit went through";
      } catch (const ToolError& error) {
        EXPECT_EQ(error.what(), "cannot write " + quotedName(final) +
                                    ": the file it was written to was replaced by someone "
                                    "else; nothing was written");
      }
    }
    EXPECT_EQ(fileContents(at("outside")), "theirs");
    EXPECT_FALSE(fs::exists(fs::symlink_status(final)));
    EXPECT_EQ(folderEntries(at("out")), std::vector<std::string>{});
  }
}

// A --force commit killed (SIGKILL) after each of its steps in turn: the next cleanup puts the
// folder back as it was before the run, until every name is given, and from then on leaves it
// as the run meant it. Names too long for the temporary suffix are among them.
TEST_F(OutputFilesTest, ACommitKilledAtAnyStepIsUndoneOrFinishedByTheNextCleanup) {
  const std::string longName = std::string(250, 'l') + ".png";
  const std::string longerName = std::string(251, 'm') + ".png";
  const std::map<std::string, std::string> before = {{"frame-0000.png", "old 0"},
                                                     {"frame-0001.png", "old 1"},
                                                     {longName, "old long"},
                                                     {"theirs.txt", "someone's"}};
  const std::map<std::string, std::string> after = {
      {"frame-0000.png", "new 0"}, {"frame-0001.png", "new 1"}, {"frame-0002.png", "new 2"},
      {longName, "new long"},      {longerName, "new longer"},  {"theirs.txt", "someone's"}};
  // The journal, then for each file a save when it replaces one and its rename.
  const int undoneSteps = 1 + 3 + 5;
  std::vector<bool> undone;
  for (int killAfter = 1;; ++killAfter) {
    const fs::path folder = at("run-" + std::to_string(killAfter));
    fs::create_directory(folder);
    for (const auto& [name, contents] : before) test::writeBytes(folder / name, contents);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int steps = 0;
      setCommitStepHook([&] {
        if (++steps == killAfter) raise(SIGKILL);
      });
      OutputFiles files(true, signalInterruption());
      for (const auto& [name, contents] : after) {
        if (name != "theirs.txt") files.stage(folder / name, bytes(contents));
      }
      files.commit();
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    removeLeftovers(folder);
    const std::map<std::string, std::string> contents = folderContents(folder);
    if (!WIFSIGNALED(status)) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(contents, after);
      break;
    }
    ASSERT_LT(killAfter, 100) << "the commit never ended";
    const bool back = contents == before;
    if (!back) {
      EXPECT_EQ(contents, after) << "killed after step " << killAfter;
    }
    undone.push_back(back);
  }
  std::vector<bool> expected(undone.size(), false);
  std::fill_n(expected.begin(), std::min<size_t>(undoneSteps, expected.size()), true);
  EXPECT_EQ(undone, expected);
  EXPECT_GT(undone.size(), size_t{undoneSteps});
}

TEST_F(OutputFilesTest, DestinationsAreCheckedBeforeAnythingIsRendered) {
  fs::create_directory(at("out"));
  fs::create_directory(at("out/folder.png"));
  test::writeBytes(at("out/existing.png"), "x");
  test::writeBytes(at("input.png"), "x");
  fs::create_hard_link(at("input.png"), at("out/input-again.png"));
  const struct {
    std::string destination;
    bool replaceExisting;
    int exitStatus;  // 0: accepted
    std::string message;
  } cases[] = {
      {"out/new.png", false, 0, ""},
      {"out/existing.png", true, 0, ""},
      {"out/existing.png", false, ExitFailure,
       quotedName(at("out/existing.png")) + " already exists (use --force to replace it)"},
      {"out/folder.png", true, ExitFailure,
       "cannot write " + quotedName(at("out/folder.png")) + ": a folder stands there"},
      {"out/input-again.png", true, ExitUsage,
       "refusing to write " + quotedName(at("out/input-again.png")) + ": it is the input picture " +
           quotedName(at("input.png"))},
  };
  for (const auto& c : cases) {
    try {
      checkDestinations({at(c.destination)}, {at("input.png")}, c.replaceExisting);
      EXPECT_EQ(c.exitStatus, 0) << c.destination;
    } catch (const ToolError& error) {
      EXPECT_EQ(error.exitStatus(), c.exitStatus) << c.destination;
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace ds::preview
