// The files of a run, in-process: temporary names, the all-or-nothing commit, what a failed
// run takes away, and the leftovers of dead runs.
#include "tools/preview/output_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/preview/preview_test_support.h"
#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace {
namespace fs = std::filesystem;
using test::folderEntries;
using test::readBytes;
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

class OutputFilesTest : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return scratch_ / name; }
  test::ScratchFolder scratch_;
};

TEST_F(OutputFilesTest, CommitGivesEveryNameAndLeavesNothingElse) {
  fs::create_directory(at("out"));
  test::writeBytes(at("out/frame-0000.png"), "old 0");
  {
    OutputFiles files(true);
    files.stage(at("out/frame-0000.png"), bytes("new 0"));
    files.stage(at("out/frame-0001.png"), bytes("new 1"));
    EXPECT_EQ(readBytes(at("out/frame-0000.png")), "old 0");  // nothing final before commit
    files.commit();
    EXPECT_EQ(files.written(),
              (std::vector<fs::path>{at("out/frame-0000.png"), at("out/frame-0001.png")}));
  }
  EXPECT_EQ(folderEntries(at("out")),
            (std::vector<std::string>{"frame-0000.png", "frame-0001.png"}));
  EXPECT_EQ(readBytes(at("out/frame-0000.png")), "new 0");
  EXPECT_EQ(readBytes(at("out/frame-0001.png")), "new 1");
}

// A folder appears where the third file goes after the run has checked its destinations: the
// commit fails there and takes back the two names it gave, the replaced file included.
TEST_F(OutputFilesTest, FailedCommitUndoesEveryNameItGave) {
  for (const bool replaceExisting : {true, false}) {
    const fs::path out = at(replaceExisting ? "forced" : "plain");
    fs::create_directory(out);
    if (replaceExisting) test::writeBytes(out / "frame-0000.png", "old 0");
    {
      OutputFiles files(replaceExisting);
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
      EXPECT_EQ(readBytes(out / "frame-0000.png"), "old 0");
    }
    EXPECT_TRUE(fs::is_directory(out / "frame-0002.png"));
  }
}

// Only the levels this run created go, and each only when empty: another run's files (or its
// in-use mark) keep a folder in place.
TEST_F(OutputFilesTest, FailedRunRemovesOnlyTheFoldersItMadeAndOnlyWhenEmpty) {
  fs::create_directory(at("kept"));
  {
    OutputFiles files(false);
    files.stage(at("kept/new/deeper/frame.png"), bytes("x"));
  }
  EXPECT_EQ(folderEntries(at("kept")), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(at("kept")));

  const std::string otherRun =
      TemporaryName{Role::InUse, "", getppid(), 0}.text();  // a live process
  {
    OutputFiles files(false);
    files.stage(at("shared/frame.png"), bytes("x"));
    test::writeBytes(at("shared") / otherRun, "");
  }
  EXPECT_EQ(folderEntries(at("shared")), std::vector<std::string>{otherRun});
}

TEST_F(OutputFilesTest, LeftoversOfDeadRunsAreCleared) {
  const pid_t dead = deadPid();
  const pid_t alive = getppid();
  fs::create_directory(at("out"));
  test::writeBytes(at("out/kept.png"), "present");
  const struct {
    std::string name;
    std::string contents;
  } files[] = {
      {TemporaryName{Role::Staged, "frame-0000.png", dead, 1}.text(), "half"},
      {TemporaryName{Role::InUse, "", dead, 0}.text(), ""},
      // A commit that died between saving the old file and renaming the new one.
      {TemporaryName{Role::Saved, "restored.png", dead, 2}.text(), "old"},
      {TemporaryName{Role::Saved, "kept.png", dead, 3}.text(), "older"},
      {TemporaryName{Role::Staged, "frame-0001.png", alive, 4}.text(), "in progress"},
      {".frame-0002.png.tmp", "not ours"},
  };
  for (const auto& file : files) test::writeBytes(at("out") / file.name, file.contents);
  removeLeftovers(at("out"));
  std::vector<std::string> expected = {
      TemporaryName{Role::Staged, "frame-0001.png", alive, 4}.text(), ".frame-0002.png.tmp",
      "kept.png", "restored.png"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folderEntries(at("out")), expected);
  EXPECT_EQ(readBytes(at("out/restored.png")), "old");
  EXPECT_EQ(readBytes(at("out/kept.png")), "present");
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
       "'" + at("out/existing.png").string() + "' already exists (use --force to replace it)"},
      {"out/folder.png", true, ExitFailure,
       "cannot write '" + at("out/folder.png").string() + "': a folder stands there"},
      {"out/input-again.png", true, ExitUsage,
       "refusing to write '" + at("out/input-again.png").string() + "': it is the input picture '" +
           at("input.png").string() + "'"},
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
