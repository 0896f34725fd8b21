// Other programs run by the tests as a user's shell runs them: found on PATH unless named by a
// path, in a working folder of the test's, standard input /dev/null, no DISPLAY (nothing may look
// for a window). A test picks where the output goes, limits the program's resources, signals it
// while it runs and stops it after a time limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ds::test {

struct ProcessRun {
  bool started = false;
  bool timedOut = false;  // then it was killed
  // The exit code, 128 + the signal that ended it, or -1 when it did not start or timed out.
  int exitStatus = -1;
  std::string standardOutput;
  std::string standardError;  // or why the program did not start
};

struct ProcessSettings {
  std::filesystem::path workFolder{};
  // Set in its environment, replacing what this process has.
  std::map<std::string, std::string> environment{};

  // Where standard output goes: a file (read into standardOutput), a pipe the test reads
  // (ChildProcess::outputPipe(); wait() reads the rest), a pipe whose reader has gone before the
  // program starts, or /dev/full.
  enum class Output { File, Pipe, ClosedPipe, Full };
  Output output = Output::File;
  // Standard error: a file, or a pseudo-terminal read while the program runs.
  enum class Errors { File, Terminal };
  Errors errors = Errors::File;
  // The files, in workFolder, kept with it; one name for both joins them (then in
  // standardOutput). Empty: temporary files elsewhere, removed once read, so that the work
  // folder holds only what the program writes.
  std::string outputFile{};
  std::string errorFile{};

  long fileSizeBytes = -1;      // RLIMIT_FSIZE when not -1: a write past it raises SIGXFSZ
  long addressSpaceBytes = -1;  // RLIMIT_AS when not -1 (ulimit -v)
  std::optional<std::chrono::milliseconds> timeLimit{};  // then it is killed
};

// A program started and left running until wait(); killed when dropped before.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& arguments, const ProcessSettings& settings);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }
  int outputPipe() const { return outputPipe_; }
  void signal(int signalNumber) const;
  // Waits for the end, or the time limit.
  ProcessRun wait();

 private:
  ProcessSettings settings_;
  std::string program_;
  std::string startError_;
  int pid_ = -1;
  int outputPipe_ = -1;
  int terminal_ = -1;  // the pseudo-terminal's side this process reads
  std::filesystem::path outputPath_, errorPath_;
  bool temporaryFiles_ = false;
  std::chrono::steady_clock::time_point started_;
};

// Starts `arguments` and waits for its end.
ProcessRun runProcess(const std::vector<std::string>& arguments, const ProcessSettings& settings);

// The program of that name on PATH, if any.
std::optional<std::filesystem::path> findProgram(const std::string& name);

}  // namespace ds::test
