#include "tests/preview/preview_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stb_image_write.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

#include "tools/preview/png_writer.h"

namespace ds::preview::test {
namespace fs = std::filesystem;
namespace {

// Reads what arrives on the terminal's side within `timeoutMilliseconds`; false when nothing
// more can come.
bool readTerminal(int master, int timeoutMilliseconds, std::string& received) {
  pollfd ready{master, POLLIN, 0};
  if (poll(&ready, 1, timeoutMilliseconds) <= 0) return false;
  char buffer[4096];
  const ssize_t count = read(master, buffer, sizeof buffer);
  if (count <= 0) return false;
  received.append(buffer, static_cast<size_t>(count));
  return true;
}

fs::path scratchFile(const char* role) {
  std::string pattern = (fs::temp_directory_path() / "ds-preview-").string() + role + "-XXXXXX";
  const int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) throw std::runtime_error("mkstemp failed");
  close(descriptor);
  return pattern;
}

}  // namespace

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "ds-preview-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Tests take write permission away from folders; give it back so that removal works.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    if (entry.is_directory(ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

ToolRun runTool(const std::vector<std::string>& arguments, const fs::path& workingFolder,
                ErrorStream errorStream) {
  const fs::path outputFile = scratchFile("stdout");
  const fs::path errorFile = scratchFile("stderr");
  int master = -1, slave = -1;
  if (errorStream == ErrorStream::Terminal &&
      openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  std::vector<std::string> words = {DS_PREVIEW_TOOL};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (master >= 0) close(master);
    if (chdir(workingFolder.c_str()) != 0) _exit(126);
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = errorStream == ErrorStream::Terminal
                        ? slave
                        : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ToolRun run;
  int status = 0;
  if (errorStream == ErrorStream::Terminal) {
    // Read while the child runs: a full terminal buffer would stop it.
    close(slave);
    while (waitpid(child, &status, WNOHANG) == 0) readTerminal(master, 20, run.standardError);
    while (readTerminal(master, 0, run.standardError)) {
    }
    close(master);
  } else {
    waitpid(child, &status, 0);
    run.standardError = readBytes(errorFile);
  }
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.standardOutput = readBytes(outputFile);
  fs::remove(outputFile);
  fs::remove(errorFile);
  return run;
}

ToolProcess::ToolProcess(const std::vector<std::string>& arguments, const fs::path& workingFolder,
                         Limits limits, Output output)
    : outputFile_(scratchFile("stdout")), errorFile_(scratchFile("stderr")) {
  int pipeEnds[2] = {-1, -1};
  const bool piped = output == Output::Pipe || output == Output::ClosedPipe;
  if (piped && pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> words = {DS_PREVIEW_TOOL};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (chdir(workingFolder.c_str()) != 0) _exit(126);
    if (limits.fileSizeBytes >= 0) {
      const rlimit limit{static_cast<rlim_t>(limits.fileSizeBytes),
                         static_cast<rlim_t>(limits.fileSizeBytes)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (limits.addressSpaceBytes >= 0) {
      const rlimit limit{static_cast<rlim_t>(limits.addressSpaceBytes),
                         static_cast<rlim_t>(limits.addressSpaceBytes)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    const int out = piped                    ? pipeEnds[1]
                    : output == Output::Full ? open("/dev/full", O_WRONLY)
                                             : open(outputFile_.c_str(), O_WRONLY | O_TRUNC);
    const int err = open(errorFile_.c_str(), O_WRONLY | O_TRUNC);
    const int devNull = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || devNull < 0) _exit(126);
    if (output == Output::ClosedPipe) {
      // The reader is gone before the tool writes a byte.
      close(pipeEnds[0]);
      pipeEnds[0] = -1;
    }
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    dup2(devNull, STDIN_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (piped) {
    close(pipeEnds[1]);
    if (output == Output::ClosedPipe) {
      close(pipeEnds[0]);
    } else {
      outputPipe_ = pipeEnds[0];
    }
  }
}

ToolProcess::~ToolProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outputPipe_ >= 0) close(outputPipe_);
  std::error_code ignored;
  fs::remove(outputFile_, ignored);
  fs::remove(errorFile_, ignored);
}

void ToolProcess::signal(int signalNumber) const { kill(pid_, signalNumber); }

ToolRun ToolProcess::wait() {
  ToolRun run;
  if (outputPipe_ >= 0) {
    // Read to the end first: a full pipe would keep the tool from ending.
    char buffer[1 << 16];
    for (;;) {
      const ssize_t count = read(outputPipe_, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      run.standardOutput.append(buffer, static_cast<size_t>(count));
    }
    close(outputPipe_);
    outputPipe_ = -1;
  } else {
    run.standardOutput = readBytes(outputFile_);
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.standardError = readBytes(errorFile_);
  return run;
}

bool waitFor(const std::function<bool()>& condition, double timeoutSeconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

Image noiseImage(int width, int height, uint32_t seed) {
  Image image(width, height);
  std::mt19937 random(seed);
  for (uint8_t& byte : image.pixels) byte = static_cast<uint8_t>(random());
  return image;
}

void writePng(const fs::path& path, const Image& image) {
  const std::vector<uint8_t> png = encodePng(image);
  writeBytes(path, std::string(png.begin(), png.end()));
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> orientedJpeg(const Image& stored, int exifOrientation) {
  constexpr int Quality = 95;
  std::vector<uint8_t> jpeg;
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) {
        auto* bytes = static_cast<uint8_t*>(data);
        auto* file = static_cast<std::vector<uint8_t>*>(context);
        file->insert(file->end(), bytes, bytes + size);
      },
      &jpeg, stored.width, stored.height, 3, stored.pixels.data(), Quality);
  std::string exif("Exif\0\0MM\0*\0\0\0\x08", 14);
  exif += std::string("\0\x01", 2);                    // one entry
  exif += std::string("\x01\x12\0\x03\0\0\0\x01", 8);  // Orientation, SHORT, 1
  exif += std::string("\0", 1) + static_cast<char>(exifOrientation) + std::string("\0\0", 2);
  exif += std::string("\0\0\0\0", 4);  // no next directory
  const size_t length = exif.size() + 2;
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);  // SOI
  for (const uint8_t byte : {uint8_t{0xff}, uint8_t{0xe1}, static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length)}) {
    out.push_back(byte);
  }
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

std::string readBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> folderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ds::preview::test
