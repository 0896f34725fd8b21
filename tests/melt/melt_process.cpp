/*
 * Finds a program on PATH, runs programs as child processes with a time limit, and supplies
 * temporary folders for them to work in. runProcess does the central work: it builds the
 * environment and argument list, sends the child's output to files in the work folder, waits for
 * it to end, then reads those files back into the result. runMelt is a thin layer over it that
 * joins both output streams into one log. ScratchFolder ties a folder's lifetime to a test,
 * keeping it only if that test has failed.
 */
#include "tests/melt/melt_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace ds::test {

std::optional<std::filesystem::path> findMelt() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view folders(path);
  while (true) {
    const size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    // Empty PATH entries are skipped: "/a::/b" tries /a and then /b.
    if (!folder.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(folder) / "melt";
      // Directories usually carry the execute bit too, so access() alone would accept a folder
      // named melt.
      if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

namespace {

std::string contentsOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

ProcessRun runProcess(const std::vector<std::string>& arguments, const ProcessSettings& settings) {
  ProcessRun result;

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view setting(*entry);
    const std::string name(setting.substr(0, setting.find('=')));
    // Names that the settings give are left out here and appended below, so the child doesn't get
    // two entries for one name.
    if (name != "DISPLAY" && settings.environment.count(name) == 0) {
      environment.emplace_back(setting);
    }
  }
  for (const auto& [name, value] : settings.environment) environment.push_back(name + "=" + value);
  // Pointers are collected only once the list is complete, because adding a string can reallocate
  // the vector and leave earlier pointers dangling.
  std::vector<char*> envp;
  for (std::string& setting : environment) envp.push_back(setting.data());
  envp.push_back(nullptr);

  // A copy, since posix_spawnp takes pointers to non-const characters.
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const std::filesystem::path outputPath = settings.workFolder / settings.outputFile;
  const std::filesystem::path errorPath = settings.workFolder / settings.errorFile;
  const bool joined = settings.outputFile == settings.errorFile;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (joined) {
    // Sharing one open file means sharing its write position. Opening the same file twice would
    // let the two streams overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // File actions run in the order they were added. Changing folder after the opens lets a relative
  // workFolder in the output paths resolve from this process's folder.
  posix_spawn_file_actions_addchdir_np(&actions, settings.workFolder.c_str());
  pid_t child = 0;
  const int spawnError = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno.
  if (spawnError != 0) {
    result.standardError = "cannot start " + arguments[0] + ": " + std::strerror(spawnError);
    return result;
  }
  result.started = true;

  const auto deadline = std::chrono::steady_clock::now() + settings.timeLimit;
  int status = 0;
  while (true) {
    // With WNOHANG, waitpid returns 0 while the child still runs, so the loop falls through to the
    // deadline check and sleeps 5 ms before asking again.
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal has no exit code, so exitStatus stays -1.
  if (!result.timedOut && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  result.standardOutput = contentsOf(outputPath);
  if (!joined) result.standardError = contentsOf(errorPath);
  return result;
}

MeltResult runMelt(const std::filesystem::path& melt, const std::vector<std::string>& arguments,
                   const std::filesystem::path& workFolder, const std::string& frei0rPath,
                   std::chrono::seconds timeLimit) {
  std::vector<std::string> words{melt.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // No plug-in folders but the ones the case names.
  const ProcessRun run = runProcess(words, {.workFolder = workFolder,
                                            .environment = {{"FREI0R_PATH", frei0rPath}},
                                            .outputFile = "melt.log",
                                            .errorFile = "melt.log",
                                            .timeLimit = timeLimit});
  // The streams are joined, so a run that started has its whole log in standardOutput; one that
  // did not has only the reason, in standardError.
  return {run.started, run.timedOut, run.exitStatus,
          run.started ? run.standardOutput : run.standardError};
}

ScratchFolder::ScratchFolder(const std::string& purpose) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("ds-melt-" + purpose + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern + ": " + std::strerror(errno));
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The result is that of the test running now, so the object must be destroyed inside the test it
  // serves. Outside a test the pointer is null and the folder is removed.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test != nullptr && test->result()->Failed()) {
    std::fprintf(stderr, "kept for inspection: %s\n", path_.c_str());
    return;
  }
  // The error_code overload reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace ds::test
