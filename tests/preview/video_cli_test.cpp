// The tool's threads and its --video output, run as a person runs them.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/preview/preview_test_support.h"
#include "tests/preview/video_decoding.h"

namespace ds::preview {
namespace {
namespace fs = std::filesystem;
using test::folderEntries;
using test::runTool;
using test::ToolRun;

class PreviewOutputs : public ::testing::Test {
 protected:
  PreviewOutputs() {
    test::writePng(folder_ / "a.png", test::noiseImage(41, 27, 1));
    test::writePng(folder_ / "b.png", test::noiseImage(41, 27, 2));
  }
  ToolRun run(std::vector<std::string> arguments) { return runTool(arguments, folder_.path()); }
  fs::path at(const std::string& name) const { return folder_ / name; }
  test::ScratchFolder folder_;
};

// The same bytes in every file, frames and sheets alike, whatever the threads.
TEST_F(PreviewOutputs, OneThreadAndManyWriteTheSameFiles) {
  for (const char* threads : {"1", "3", "16"}) {
    const ToolRun result = run({"a.png", "b.png", "--frames", "13", "--at", "0.3", "--grid",
                                "--sheet", "--corner", "br", "--threads", threads, "-o", threads});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  }
  const std::vector<std::string> names = folderEntries(at("1"));
  ASSERT_EQ(names.size(), 13u + 3u);
  for (const char* threads : {"3", "16"}) {
    ASSERT_EQ(folderEntries(at(threads)), names) << threads;
    for (const std::string& name : names) {
      EXPECT_EQ(test::fileContents(at(threads) / name), test::fileContents(at("1") / name))
          << name << " with " << threads << " threads";
    }
  }
}

TEST_F(PreviewOutputs, MatroskaFramesAreThePngFramesByteForByte) {
  ASSERT_EQ(run({"a.png", "b.png", "--frames", "9", "-o", "frames"}).exitStatus, 0);
  const ToolRun video = run({"a.png", "b.png", "--frames", "9", "--video", "clip.mkv"});
  ASSERT_EQ(video.exitStatus, 0) << video.standardError;
  EXPECT_EQ(video.standardOutput, "clip.mkv\n");
  EXPECT_EQ(video.standardError, "");
  EXPECT_FALSE(fs::exists(at("preview")));  // a video alone writes no sheet
  const test::DecodedVideo decoded = test::decodeVideo(at("clip.mkv"));
  ASSERT_EQ(decoded.frames.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    const Image png = test::decodePngFile(at("frames/frame-000" + std::to_string(i) + ".png"));
    EXPECT_EQ(decoded.frames[static_cast<size_t>(i)].pixels, png.pixels) << "frame " << i;
  }
}

TEST_F(PreviewOutputs, VideoTimingFromTheCommandLine) {
  const ToolRun result = run({"a.png", "b.png", "--video", "clip.gif", "--fps", "20", "--duration",
                              "0.5", "--hold", "0.25"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  const test::DecodedVideo decoded = test::decodeVideo(at("clip.gif"));
  EXPECT_EQ(decoded.frames.size(), 10u + 2 * 5u);
  EXPECT_NEAR(decoded.durationSeconds, 1.0, 0.001);
  EXPECT_EQ(decoded.width, 41);
}

TEST_F(PreviewOutputs, OddSizesArePaddedWithOneLineSaid) {
  const ToolRun result = run({"a.png", "b.png", "--video", "clip.mp4", "--duration", "0.2"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardError,
            "H.264 needs even sides: the 41x27 frames are padded to 42x28 by repeating the last "
            "column or row\n");
  const test::DecodedVideo decoded = test::decodeVideo(at("clip.mp4"));
  EXPECT_EQ(decoded.width, 42);
  EXPECT_EQ(decoded.height, 28);
  EXPECT_EQ(decoded.frames.size(), 5u);
}

// 0.5 s of hold at 25 frames a second is 12.5 frames: 25 for both, so the clip is its 3 s.
TEST_F(PreviewOutputs, HoldsOfHalfFramesMakeTheClipItsLength) {
  const ToolRun result =
      run({"a.png", "b.png", "--video", "clip.mkv", "--duration", "2", "--hold", "0.5"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  const test::DecodedVideo decoded = test::decodeVideo(at("clip.mkv"));
  ASSERT_EQ(decoded.frames.size(), 75u);
  EXPECT_NEAR(decoded.durationSeconds, 3.0, 0.001);
  const Image a = test::noiseImage(41, 27, 1), b = test::noiseImage(41, 27, 2);
  // The holds, and the transition's first frame (progress 0) and last (1).
  for (size_t i = 0; i <= 12; ++i) EXPECT_EQ(decoded.frames[i].pixels, a.pixels) << i;
  for (size_t i = 61; i < 75; ++i) EXPECT_EQ(decoded.frames[i].pixels, b.pixels) << i;
  EXPECT_NE(decoded.frames[37].pixels, a.pixels);
  EXPECT_NE(decoded.frames[37].pixels, b.pixels);
}

// Rates and sizes a format cannot hold: refused before anything is rendered, one line, exit 2.
TEST_F(PreviewOutputs, WhatAFormatCannotHoldIsRefusedUpFront) {
  test::writePng(at("wide-a.png"), test::noiseImage(16384, 1, 1));
  test::writePng(at("wide-b.png"), test::noiseImage(16384, 1, 2));
  const struct {
    std::vector<std::string> arguments;
    std::string message;  // the start of the line after the tool's name
  } cases[] = {
      {{"--video", "c.gif", "--fps", "51"}, "--fps 51: a .gif plays at most 50 frames a second"},
      {{"--video", "c.gif", "--fps", "100"}, "--fps 100: a .gif plays at most 50"},
      {{"--video", "c.gif", "--fps", "240"}, "--fps 240: a .gif plays at most 50"},
      {{"--video", "c.webm", "--fps", "1000000001/1000000000"},
       "--fps 1000000001/1000000000: a .webm file needs a rate N/D with its numerator at most "
       "1000000000"},
      {{"wide-a.png", "wide-b.png", "--video", "c.webp"},
       "WebP frames are at most 16383 pixels either way; the 16384x1 pictures need another "
       "format"},
      {{"--video", "c.mkv", "--fps", "29.9700000001"},
       "--fps: '29.9700000001' cannot be kept exact"},
      {{"--video", "c.mkv", "--fps", "240.5"}, "--fps: expected frames a second from 1 to 240"},
  };
  const std::vector<std::string> before = folderEntries(folder_.path());
  for (const auto& c : cases) {
    const ToolRun result = run(c.arguments);
    EXPECT_EQ(result.exitStatus, 2) << c.message << ": " << result.standardError;
    EXPECT_EQ(result.standardError.rfind(test::ToolMessagePrefix + c.message, 0), 0u)
        << result.standardError;
    EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1)
        << result.standardError;
    EXPECT_EQ(folderEntries(folder_.path()), before) << c.message;
  }
  // Decimals of any length, where they are exact.
  for (const char* rate : {"29.970000", "100.000001"}) {
    const ToolRun taken = run({"--video", "c.mp4", "--fps", rate, "--frames", "4", "--force"});
    EXPECT_EQ(taken.exitStatus, 0) << rate << ": " << taken.standardError;
  }
  EXPECT_NEAR(test::decodeVideo(at("c.mp4")).framesPerSecond, 100.000001, 1e-9);
}

// The video options' descriptions on their own lines, as every other option's.
TEST_F(PreviewOutputs, HelpGivesEachVideoOptionOneLine) {
  const ToolRun help = run({"--help"});
  ASSERT_EQ(help.exitStatus, 0);
  for (const char* option : {"--fps RATE", "--duration SECONDS", "--hold SECONDS"}) {
    const size_t start = help.standardOutput.find("  " + std::string(option));
    ASSERT_NE(start, std::string::npos) << option;
    const std::string line =
        help.standardOutput.substr(start, help.standardOutput.find('\n', start) - start);
    EXPECT_NE(line.find("the --video"), std::string::npos) << line;
  }
}

// Written under a temporary name and renamed once complete, like every other output.
TEST_F(PreviewOutputs, AVideoReplacesAFileOnlyWithForceAndLeavesNothingOnFailure) {
  test::writeBytes(at("clip.webm"), "mine");
  const ToolRun refused = run({"a.png", "b.png", "--video", "clip.webm"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.standardError.find("--force"), std::string::npos) << refused.standardError;
  EXPECT_EQ(test::fileContents(at("clip.webm")), "mine");

  const ToolRun forced =
      run({"a.png", "b.png", "--video", "clip.webm", "--duration", "0.2", "--force"});
  ASSERT_EQ(forced.exitStatus, 0) << forced.standardError;
  EXPECT_EQ(test::decodeVideo(at("clip.webm")).codec, "vp9");

  // The video's folder cannot be made: the frames rendered before it go too.
  test::writeBytes(at("plain-file"), "x");
  const ToolRun failed =
      run({"a.png", "b.png", "--sheet", "-o", "sheets", "--video", "plain-file/clip.mp4"});
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_NE(failed.standardError.find("plain-file"), std::string::npos) << failed.standardError;
  EXPECT_EQ(test::fileContents(at("plain-file")), "x");
  const std::vector<std::string> expected = {"a.png", "b.png", "clip.webm", "plain-file"};
  EXPECT_EQ(folderEntries(folder_.path()), expected);
}

// A name is a file's name, whatever FFmpeg would make of it as a URL: the video goes into that
// file, nothing to standard output, and a folder the URL would name stays empty.
TEST_F(PreviewOutputs, VideoNamesThatLookLikeUrlsAreJustFiles) {
  fs::create_directory(at("pipe:1"));
  test::writeBytes(at("pipe:1/keep.mkv"), "old");
  fs::create_directory(at("x"));
  for (const std::string name :
       {"pipe:1/keep.mkv", "file:x/clip.mkv", "cache:x/clip.mkv", "data:x/clip.mkv"}) {
    const ToolRun result = run({"a.png", "b.png", "--frames", "3", "--video", name, "--force"});
    ASSERT_EQ(result.exitStatus, 0) << name << ": " << result.standardError;
    EXPECT_EQ(result.standardOutput, name + "\n");
    EXPECT_EQ(test::decodeVideo(at(name)).frames.size(), 3u) << name;
  }
  EXPECT_EQ(folderEntries(at("x")), std::vector<std::string>{});
}

// Names up to the file system's longest, though the temporary name beside them cannot be longer.
TEST_F(PreviewOutputs, VideoNamesOfAnyValidLengthAreWritten) {
  for (const size_t length : {232u, 255u}) {
    const std::string name = std::string(length - 4, 'v') + ".mkv";
    const ToolRun result = run({"a.png", "b.png", "--frames", "2", "--video", name});
    ASSERT_EQ(result.exitStatus, 0) << length << ": " << result.standardError;
    EXPECT_EQ(test::decodeVideo(at(name)).frames.size(), 2u);
  }
  EXPECT_EQ(folderEntries(folder_.path()).size(), 4u);  // a.png, b.png and the two videos
}

}  // namespace
}  // namespace ds::preview
