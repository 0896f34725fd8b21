// The built tool stopped by real signals while it renders: the exit status, the one line it
// says, and the folder as it was before the run.
#include "tools/preview/interruption.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/preview/preview_test_support.h"
#include "tools/preview/builtin_pictures.h"
#include "tools/preview/cell_scale.h"
#include "tools/preview/frame_types.h"
#include "tools/preview/output_files.h"
#include "tools/preview/picture_reader.h"
#include "tools/preview/png_writer.h"

namespace ds::preview {
namespace {
namespace fs = std::filesystem;
using test::folderEntries;
using test::ToolProcess;
using test::ToolRun;

constexpr const char* Prefix = test::ToolMessagePrefix;
// Long enough to be caught in the middle: several seconds of frames.
const std::vector<std::string> LongRun = {"--size", "1024x768", "--frames", "2000"};
constexpr double PatienceSeconds = 60;

bool holdsStagedFile(const fs::path& folder) {
  for (const std::string& name : folderEntries(folder)) {
    const std::optional<TemporaryName> parsed = TemporaryName::parse(name);
    if (parsed && parsed->role == TemporaryName::Role::Staged) return true;
  }
  return false;
}

std::vector<std::string> withOutput(std::vector<std::string> arguments, const std::string& folder) {
  arguments.insert(arguments.end(), {"-o", folder});
  return arguments;
}

class Interruption : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return scratch_ / name; }
  test::ScratchFolder scratch_;
};

// The long steps before and between the renders stop when the check they are handed throws: the
// data types ask no global of their own.
TEST(InterruptCheck, ReachesPictureReadingDrawingAndFrameConversion) {
  struct Stop {};
  const Image stored = test::noiseImage(300, 200, 7);
  const std::vector<uint8_t> png = encodePng(stored);
  test::ScratchFolder scratch;
  test::writePng(scratch / "a.png", stored);
  const Frame frame = Frame::fromImage(stored);
  const struct {
    const char* step;
    std::function<void(const std::function<void()>&)> run;
  } Steps[] = {
      {"readPicture", [&](const auto& check) { readPicture(scratch / "a.png", check); }},
      {"decodePicture", [&](const auto& check) { decodePicture(png, "a.png", check); }},
      {"orientImage", [&](const auto& check) { orientImage(stored, 6, check); }},
      {"drawBuiltinPicture",
       [&](const auto& check) { drawBuiltinPicture(BuiltinPicture::B, 64, 48, check); }},
      {"Frame::fromImage", [&](const auto& check) { Frame::fromImage(stored, check); }},
      {"Frame::toImage", [&](const auto& check) { frame.toImage(check); }},
      {"scaleToCell", [&](const auto& check) { scaleToCell(frame, 299, 199, check); }},
  };
  for (const auto& step : Steps) {
    int calls = 0;
    step.run([&calls] { ++calls; });
    EXPECT_GT(calls, 0) << step.step << " never asked";
    EXPECT_THROW(step.run([] { throw Stop{}; }), Stop) << step.step;
    EXPECT_NO_THROW(step.run({})) << step.step << " without a check";
  }
}

// Each stop signal, into a folder the run creates and into one that holds someone's file.
TEST_F(Interruption, SignalsStopTheRunAndTakeAwayWhatItMade) {
  const struct {
    int signal;
    int exitStatus;
    std::string message;
  } cases[] = {
      {SIGINT, 130, "interrupted; nothing was written"},
      {SIGTERM, 143, "stopped by SIGTERM; nothing was written"},
      {SIGHUP, 129, "stopped by SIGHUP; nothing was written"},
  };
  for (const auto& c : cases) {
    for (const bool folderExists : {false, true}) {
      const std::string folder = "out-" + std::to_string(c.signal) + (folderExists ? "-kept" : "");
      if (folderExists) {
        fs::create_directory(at(folder));
        test::writeBytes(at(folder) / "theirs.png", "someone's");
      }
      ToolProcess tool(withOutput(LongRun, folder), scratch_.path());
      ASSERT_TRUE(test::waitFor([&] { return holdsStagedFile(at(folder)); }, PatienceSeconds));
      tool.signal(c.signal);
      const ToolRun result = tool.wait();
      EXPECT_EQ(result.exitStatus, c.exitStatus) << result.standardError;
      EXPECT_EQ(result.standardError, Prefix + c.message + "\n");
      EXPECT_EQ(result.standardOutput, "");
      if (folderExists) {
        EXPECT_EQ(folderEntries(at(folder)), std::vector<std::string>{"theirs.png"});
      } else {
        EXPECT_FALSE(fs::exists(at(folder))) << folder;
      }
    }
  }
}

// A file growing past the size limit raises SIGXFSZ in the writing process.
TEST_F(Interruption, FileSizeLimitStopsTheRunLikeAnInterrupt) {
  ToolProcess tool({"--size", "256x192", "--frames", "3", "-o", "out"}, scratch_.path(),
                   ToolProcess::Limits{.fileSizeBytes = 1000});
  const ToolRun result = tool.wait();
  EXPECT_EQ(result.exitStatus, 128 + SIGXFSZ) << result.standardError;
  EXPECT_EQ(result.standardError,
            std::string(Prefix) +
                "stopped by SIGXFSZ, a file reached the size limit (ulimit -f); nothing was "
                "written\n");
  EXPECT_FALSE(fs::exists(at("out")));
}

// SIGKILL leaves the run's temporary files behind; the next run into the folder clears them.
TEST_F(Interruption, NextRunClearsWhatAKilledRunLeft) {
  {
    ToolProcess tool(withOutput(LongRun, "out"), scratch_.path());
    ASSERT_TRUE(test::waitFor([&] { return holdsStagedFile(at("out")); }, PatienceSeconds));
    tool.signal(SIGKILL);
    EXPECT_EQ(tool.wait().exitStatus, 128 + SIGKILL);
  }
  ASSERT_TRUE(holdsStagedFile(at("out")));
  const ToolRun next =
      test::runTool({"--size", "32x24", "--frames", "2", "-o", "out"}, scratch_.path());
  ASSERT_EQ(next.exitStatus, 0) << next.standardError;
  EXPECT_EQ(folderEntries(at("out")),
            (std::vector<std::string>{"frame-0000.png", "frame-0001.png"}));
}

// A signal while the paths are printed, the tool blocked on a full pipe (its write fails with
// EINTR): after the commit a signal no longer stops the run, and no path is lost.
TEST_F(Interruption, ASignalWhileThePathsArePrintedLosesNone) {
  // Long lines, so that the list is far more than a pipe holds.
  const std::string folder(200, 'f');
  constexpr int Frames = 1000;
  ToolProcess tool({"--size", "16x16", "--frames", std::to_string(Frames), "-o", folder},
                   scratch_.path(), {}, ToolProcess::Output::Pipe);
  ASSERT_TRUE(test::waitFor(
      [&] {
        int waiting = 0;
        return ioctl(tool.outputPipe(), FIONREAD, &waiting) == 0 && waiting >= 32768;
      },
      PatienceSeconds));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // blocked on the full pipe
  tool.signal(SIGINT);
  std::this_thread::sleep_for(InterruptGracePeriod * 2);  // the watchdog has woken and let it be
  const ToolRun result = tool.wait();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(std::count(result.standardOutput.begin(), result.standardOutput.end(), '\n'), Frames);
  EXPECT_TRUE(result.standardOutput.ends_with("/frame-0999.png\n"));
  EXPECT_EQ(folderEntries(at(folder)).size(), size_t{Frames});  // no mark left
}

// A PNG of 16384 x 8192 black pixels in a file of under a megabyte: decoding it takes the
// decoder seconds, in which the tool cannot look at anything.
void writeHugeBlackPng(const fs::path& path) {
  constexpr uint32_t Width = 16384, Height = 8192;
  std::string png("\x89PNG\r\n\x1a\n", 8);
  const auto chunk = [&png](const char* type, const std::string& data) {
    const auto put32 = [&png](uint32_t value) {
      for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(value >> shift);
    };
    put32(static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    put32(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string header;
  for (const uint32_t value : {Width, Height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(value >> shift);
  }
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  chunk("IHDR", header);
  z_stream stream{};
  deflateInit(&stream, Z_BEST_SPEED);
  const std::string row(1 + Width * 3, '\0');  // filter byte 0 and black pixels
  std::string compressed;
  std::vector<unsigned char> buffer(1 << 16);
  for (uint32_t y = 0; y < Height; ++y) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    stream.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == Height ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      deflate(&stream, flush);
      compressed.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  chunk("IDAT", compressed);
  chunk("IEND", "");
  test::writeBytes(path, png);
}

// Ctrl-C in the middle of work that does not look at the stop flag (a decoder on a huge
// picture) and of work that does (drawing huge built-in pictures): the tool ends within a
// fraction of a second either way, long before the work would.
TEST_F(Interruption, StopsPromptlyEvenInTheMiddleOfLongSteps) {
  writeHugeBlackPng(at("huge.png"));
  const std::vector<std::vector<std::string>> runs = {
      {"huge.png", "huge.png", "--at", "0.5", "-o", "out"},
      {"--size", "4096x4096", "--grid", "--steps", "64", "-o", "out"},
  };
  for (const std::vector<std::string>& arguments : runs) {
    ToolProcess tool(arguments, scratch_.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto signalled = std::chrono::steady_clock::now();
    tool.signal(SIGINT);
    const ToolRun result = tool.wait();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_EQ(result.exitStatus, 130) << arguments[0] << ": " << result.standardError;
    EXPECT_EQ(result.standardError, std::string(Prefix) + "interrupted; nothing was written\n");
    // Generous for a loaded machine; the work itself takes many seconds.
    EXPECT_LT(seconds, 1.5) << arguments[0];
    EXPECT_FALSE(fs::exists(at("out")));
  }
}

}  // namespace
}  // namespace ds::preview
