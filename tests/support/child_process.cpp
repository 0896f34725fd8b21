/*
 * Runs a program through fork and execve and gathers what it wrote and how it ended. The
 * constructor prepares paths, environment, arguments and descriptors before the fork, then blocks
 * on a report pipe until exec has succeeded or failed. wait() drains the pipe and the terminal
 * while it polls for the end, then reads the output files, which the destructor removes if they
 * were temporary. The methods share pid_: it is positive only while there is a child to signal or
 * reap, and -1 otherwise.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "tests/support/file_contents.h"

extern char** environ;

namespace ds::test {
namespace fs = std::filesystem;
namespace {

// The file is created here only to reserve its name; the child opens it again by path and
// truncates it.
fs::path temporaryFile(const char* role) {
  std::string pattern = (fs::temp_directory_path() / "ds-test-").string() + role + "-XXXXXX";
  // mkstemp replaces the X's in place, so `pattern` holds the real name afterwards.
  const int descriptor = ::mkstemp(pattern.data());
  if (descriptor < 0) throw std::runtime_error("mkstemp failed: " + std::string(strerror(errno)));
  ::close(descriptor);
  return pattern;
}

// Appends what can be read from `descriptor` within `timeoutMilliseconds`; false when nothing
// more can come.
bool readSome(int descriptor, int timeoutMilliseconds, std::string& received) {
  pollfd ready{descriptor, POLLIN, 0};
  const int polled = ::poll(&ready, 1, timeoutMilliseconds);
  if (polled < 0) return errno == EINTR;
  // Silence within a 20 ms wait only means nothing came yet, but with a timeout of 0 it means
  // drained and ends the caller's loop.
  if (polled == 0) return timeoutMilliseconds != 0;
  char buffer[1 << 16];
  const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
  // An interrupted read is worth another try. On Linux, a terminal whose other side has closed
  // fails with EIO, which counts as the end.
  if (count < 0) return errno == EINTR;
  if (count == 0) return false;
  received.append(buffer, static_cast<size_t>(count));
  return true;
}

// Called in the child. Soft and hard limit are set alike, so an unprivileged program cannot raise
// its own; a negative value keeps the inherited limit.
void setLimit(int resource, long bytes) {
  if (bytes < 0) return;
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (::setrlimit(resource, &limit) != 0) _exit(126);
}

// Also catches a failed open, whose -1 is passed straight in. The copy dup2 makes is not
// close-on-exec, so it survives into the program.
void moveTo(int descriptor, int target) {
  if (descriptor < 0 || ::dup2(descriptor, target) < 0) _exit(126);
}

// Follows the shell's convention: a program killed by SIGKILL (9) gives 137.
int exitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::optional<fs::path> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view folders(path);
  while (true) {
    const size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    // An empty entry, which a shell takes for the current folder, is skipped.
    if (!folder.empty()) {
      const fs::path candidate = fs::path(folder) / name;
      // For a folder X_OK only means it can be entered, so folders are ruled out separately.
      if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const ProcessSettings& settings)
    : settings_(settings) {
  using Output = ProcessSettings::Output;
  using Errors = ProcessSettings::Errors;
  if (arguments.empty()) throw std::invalid_argument("no program to run");
  program_ = arguments[0];
  // Looked up here, not in the child, which may call only what is safe after fork.
  std::string executable = program_;
  // A name with a slash is used as it stands; if relative, it is resolved by execve after the
  // chdir, so from the work folder.
  if (program_.find('/') == std::string::npos) {
    const std::optional<fs::path> found = findProgram(program_);
    if (!found) {
      startError_ = "cannot start " + program_ + ": not found on PATH";
      return;
    }
    executable = found->string();
  }

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view setting(*entry);
    const std::string name(setting.substr(0, setting.find('=')));
    // Names that the settings replace are left out, so none appears twice. DISPLAY is dropped from
    // the inherited set only: a test that sets it still gets it through.
    if (name != "DISPLAY" && settings.environment.count(name) == 0) {
      environment.emplace_back(setting);
    }
  }
  for (const auto& [name, value] : settings.environment) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once `environment` is complete, since a growing vector may move its
  // strings.
  for (std::string& setting : environment) envp.push_back(setting.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const bool joined = !settings.outputFile.empty() && settings.outputFile == settings.errorFile;
  outputPath_ = settings.outputFile.empty() ? temporaryFile("stdout")
                                            : settings.workFolder / settings.outputFile;
  errorPath_ = settings.errorFile.empty() ? temporaryFile("stderr")
                                          : settings.workFolder / settings.errorFile;
  temporaryFiles_ = true;
  const bool piped = settings.output == Output::Pipe || settings.output == Output::ClosedPipe;
  int pipeEnds[2] = {-1, -1};
  if (piped && ::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int terminalSide = -1;
  if (settings.errors == Errors::Terminal &&
      ::openpty(&terminal_, &terminalSide, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Tells the parent why exec failed; closed by a successful exec.
  int execReport[2] = {-1, -1};
  if (::pipe2(execReport, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  // Taken before the fork, so the time limit includes the time to start.
  started_ = std::chrono::steady_clock::now();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Failures between fork and exec end with 126 and write no report, so the parent sees a
    // started program whose exit status is 126.
    if (::chdir(settings.workFolder.c_str()) != 0) _exit(126);
    setLimit(RLIMIT_FSIZE, settings.fileSizeBytes);
    setLimit(RLIMIT_AS, settings.addressSpaceBytes);
    if (settings.output == Output::ClosedPipe) ::close(pipeEnds[0]);  // the reader is gone
    const int out = piped ? pipeEnds[1]
                    : settings.output == Output::Full
                        ? ::open("/dev/full", O_WRONLY)
                        : ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    moveTo(out, STDOUT_FILENO);
    // Sharing one open file gives both streams one write position; opened twice, each would
    // overwrite the other's text.
    if (joined) {
      moveTo(STDOUT_FILENO, STDERR_FILENO);
    } else if (terminalSide >= 0) {
      moveTo(terminalSide, STDERR_FILENO);
      ::close(terminalSide);
    } else {
      moveTo(::open(errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    }
    moveTo(::open("/dev/null", O_RDONLY), STDIN_FILENO);
    if (terminal_ >= 0) ::close(terminal_);
    ::execve(executable.c_str(), argv.data(), envp.data());
    // Saved at once, since the write below may change errno.
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(execReport[1], &error, sizeof error);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
  }
  ::close(execReport[1]);
  if (terminalSide >= 0) ::close(terminalSide);
  // The write end must be closed here: while this process held it, the pipe would never reach its
  // end and the last reads in wait() would block forever.
  if (piped) {
    ::close(pipeEnds[1]);
    if (settings.output == Output::ClosedPipe) {
      ::close(pipeEnds[0]);
    } else {
      outputPipe_ = pipeEnds[0];
    }
  }
  int error = 0;
  ssize_t count = 0;
  // Blocks until the child's end of the report closes. Reading 0 bytes means no exec error was
  // reported; a whole int is the errno of a failed execve.
  do {
    count = ::read(execReport[0], &error, sizeof error);
  } while (count < 0 && errno == EINTR);
  ::close(execReport[0]);
  if (count == sizeof error) {
    ::waitpid(pid_, nullptr, 0);
    // The failed child has been reaped above, so started() is false and wait() returns the reason.
    pid_ = -1;
    startError_ = "cannot start " + program_ + ": " + std::strerror(error);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (outputPipe_ >= 0) ::close(outputPipe_);
  if (terminal_ >= 0) ::close(terminal_);
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (temporaryFiles_ && settings_.outputFile.empty()) fs::remove(outputPath_, ignored);
  if (temporaryFiles_ && settings_.errorFile.empty()) fs::remove(errorPath_, ignored);
}

void ChildProcess::signal(int signalNumber) const {
  // The check matters: kill with -1 would signal every process this user may signal.
  if (pid_ > 0) ::kill(pid_, signalNumber);
}

ProcessRun ChildProcess::wait() {
  ProcessRun run;
  if (pid_ <= 0) {
    // A second call lands here too, and its result has `started` false.
    run.standardError = startError_.empty() ? "already waited for" : startError_;
    return run;
  }
  run.started = true;
  // Pipes and the terminal are read while the program runs: full, they would stop it.
  int status = 0;
  bool ended = false;
  while (!ended) {
    bool waited = false;
    if (outputPipe_ >= 0) {
      if (!readSome(outputPipe_, 20, run.standardOutput)) {
        ::close(outputPipe_);
        outputPipe_ = -1;
      }
      waited = true;
    }
    // Replaces the pipe's answer. Once the terminal has ended this returns false at once, and the
    // short sleep below keeps the loop from spinning.
    if (terminal_ >= 0) waited = readSome(terminal_, 20, run.standardError);
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    // Tested before the time limit, so a program found to have ended is not reported as timed out,
    // however late.
    if (done == pid_ || (done < 0 && errno != EINTR)) {
      ended = true;
    } else if (settings_.timeLimit &&
               std::chrono::steady_clock::now() - started_ > *settings_.timeLimit) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      run.timedOut = true;
      ended = true;
    } else if (!waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Once reaped, the number may be given to another process; -1 keeps signal() and the destructor
  // away from it.
  pid_ = -1;
  run.exitStatus = run.timedOut ? -1 : exitStatusOf(status);
  if (outputPipe_ >= 0) {
    // What is left, up to the end: every writer has gone unless the program left a child.
    while (readSome(outputPipe_, -1, run.standardOutput)) {
    }
    ::close(outputPipe_);
    outputPipe_ = -1;
  }
  if (terminal_ >= 0) {
    // With no timeout this takes what is already there and stops, even if a process left behind
    // still holds the terminal open.
    while (readSome(terminal_, 0, run.standardError)) {
    }
    ::close(terminal_);
    terminal_ = -1;
  }
  const bool joined = !settings_.outputFile.empty() && settings_.outputFile == settings_.errorFile;
  if (settings_.output == ProcessSettings::Output::File) {
    run.standardOutput = fileContents(outputPath_);
  }
  if (settings_.errors == ProcessSettings::Errors::File && !joined) {
    run.standardError = fileContents(errorPath_);
  }
  return run;
}

ProcessRun runProcess(const std::vector<std::string>& arguments, const ProcessSettings& settings) {
  // The temporary ChildProcess lives until the result is made, so its files are read before its
  // destructor removes them.
  return ChildProcess(arguments, settings).wait();
}

}  // namespace ds::test
