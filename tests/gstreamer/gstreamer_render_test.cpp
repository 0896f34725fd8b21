// The frei0r transition inside GStreamer: gst-launch-1.0 runs two test sources through
// frei0r-mixer-diagonal-stretch (gstreamer1.0-plugins-bad's frei0r wrapper), and every raw RGBA
// frame it writes is compared byte for byte with the reference. A tee hands each source's
// frames to a file too, so the reference is given exactly the bytes the mixer was given.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "interface/effect_bits.h"
#include "render/transition.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/frei0r_model.h"
#include "tests/support/reference.h"
#include "tests/support/scratch_folder.h"

namespace ds::test {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds GstTimeLimit{60};
constexpr int Buffers = 3;

struct GstCase {
  const char* name;
  int32_t width;
  int32_t height;
  const char* progress;  // as given on the gst-launch line; null: the element's default
  const char* corner;    // null: the element's default
  uint32_t cornerBit;
  bool reverse;
};

constexpr double DefaultProgress = 0.5;

const GstCase GstCases[] = {
    // Every corner, plain and reversed, in both spellings, at several progress values.
    {"TopLeft", 64, 48, "0.3", "top-left", CornerX0Y0, false},
    {"TopRight", 64, 48, "0.5", "top-right", CornerX1Y0, false},
    {"BottomLeft", 64, 48, "0.7", "bottom-left", CornerX0Y1, false},
    {"BottomRight", 64, 48, "0.9", "bottom-right", CornerX1Y1, false},
    {"TopLeftReversed", 64, 48, "0.3", "tl", CornerX0Y0, true},
    {"TopRightReversed", 64, 48, "0.5", "tr", CornerX1Y0, true},
    {"BottomLeftReversed", 64, 48, "0.7", "bl", CornerX0Y1, true},
    {"BottomRightReversed", 64, 48, "0.9", "br", CornerX1Y1, true},
    // Odd sizes: every rounding of the rectangle's edges, and rows of a width GStreamer could pad.
    {"OddSizeTopRight", 333, 187, "0.45", "top-right", CornerX1Y0, false},
    {"OddSizeBottomLeftReversed", 333, 187, "0.6", "bottom-left", CornerX0Y1, true},
    // The end points are the inputs themselves; nothing set is the plug-in's defaults.
    {"ProgressZero", 64, 48, "0", "bottom-right", CornerX1Y1, false},
    {"ProgressOne", 64, 48, "1", "top-left", CornerX0Y0, true},
    {"Defaults", 65, 47, nullptr, nullptr, CornerX0Y0, false},
};

void PrintTo(const GstCase& c, std::ostream* out) { *out << c.name; }

std::string pixelText(const uint8_t* pixel) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", pixel[0], pixel[1], pixel[2], pixel[3]);
  return text;
}

::testing::AssertionResult sameFrame(const uint8_t* actual, const std::vector<uint8_t>& expected,
                                     int32_t width) {
  size_t firstDifference = expected.size();
  size_t differingPixels = 0;
  for (size_t offset = 0; offset < expected.size(); offset += 4) {
    if (std::memcmp(&actual[offset], &expected[offset], 4) != 0) {
      if (differingPixels++ == 0) firstDifference = offset;
    }
  }
  if (differingPixels == 0) return ::testing::AssertionSuccess();
  const size_t index = firstDifference / 4;
  return ::testing::AssertionFailure()
         << "first differing pixel (" << index % size_t(width) << "," << index / size_t(width)
         << ") is " << pixelText(&actual[firstDifference]) << ", expected "
         << pixelText(&expected[firstDifference]) << " (RGBA); " << differingPixels << " of "
         << expected.size() / 4 << " pixels differ";
}

// One source: a test pattern of fixed caps, teed to the mixer's pad and to a file.
std::vector<std::string> sourceBranch(const GstCase& c, const char* pattern, const char* tee,
                                      const char* pad, const char* file) {
  const std::string caps = "video/x-raw,format=RGBA,width=" + std::to_string(c.width) +
                           ",height=" + std::to_string(c.height) + ",framerate=25/1";
  return {"videotestsrc",
          std::string("pattern=") + pattern,
          "num-buffers=" + std::to_string(Buffers),
          "!",
          caps,
          "!",
          "tee",
          std::string("name=") + tee,
          "!",
          "queue",
          "!",
          std::string("mix.") + pad,
          std::string(tee) + ".",
          "!",
          "queue",
          "!",
          "filesink",
          std::string("location=") + file};
}

class GstMixer : public ::testing::TestWithParam<GstCase> {};

TEST_P(GstMixer, EveryFrameMatchesTheReference) {
  const GstCase& c = GetParam();
  ScratchFolder folder(std::string("gst-") + c.name);
  // The plug-in alone in its folder: the wrapper loads every module it finds below FREI0R_PATH.
  const fs::path plugins = folder.path() / "frei0r";
  fs::create_directory(plugins);
  fs::copy_file(DS_FREI0R_PLUGIN, plugins / "diagonal_stretch.so");

  // Noise and a pattern of fine rings: a sample taken from a wrong place shows in either.
  std::vector<std::string> arguments{"gst-launch-1.0", "-q"};
  for (std::string& word : sourceBranch(c, "snow", "ta", "sink_0", "a.rgba")) {
    arguments.push_back(std::move(word));
  }
  for (std::string& word : sourceBranch(c, "zone-plate", "tb", "sink_1", "b.rgba")) {
    arguments.push_back(std::move(word));
  }
  arguments.insert(arguments.end(), {"frei0r-mixer-diagonal-stretch", "name=mix"});
  if (c.progress != nullptr) arguments.push_back(std::string("progress=") + c.progress);
  // Set before the pipeline starts, as it must be: the wrapper passes a string set while it
  // runs in a way no frei0r plug-in can read.
  if (c.corner != nullptr) arguments.push_back(std::string("corner=") + c.corner);
  arguments.push_back(std::string("reverse=") + (c.reverse ? "true" : "false"));
  arguments.insert(arguments.end(), {"!", "filesink", "location=out.rgba"});

  // A registry of its own, so that nothing is read from or written to the user's cache, and
  // no plug-in folders but the system's and ours.
  const ProcessRun run = runProcess(
      arguments, {.workFolder = folder.path(),
                  .environment = {{"FREI0R_PATH", plugins.string()},
                                  {"GST_REGISTRY", (folder.path() / "registry.bin").string()},
                                  {"GST_REGISTRY_1_0", (folder.path() / "registry.bin").string()},
                                  {"GST_PLUGIN_PATH", ""},
                                  {"GST_PLUGIN_PATH_1_0", ""}},
                  .outputFile = "gst.log",
                  .errorFile = "gst.log",
                  .timeLimit = GstTimeLimit});
  // The GStreamer stage installs it: its absence is a broken set-up, not a reason to skip.
  ASSERT_TRUE(run.started) << run.standardError
                           << " (Debian package gstreamer1.0-tools, installed by "
                              "scripts/stages/55-gstreamer.sh)";
  ASSERT_FALSE(run.timedOut) << "gst-launch-1.0 ran past " << GstTimeLimit.count() << " s\n"
                             << run.standardOutput;
  ASSERT_EQ(run.exitStatus, 0) << "gst-launch-1.0 failed\n" << run.standardOutput;

  const size_t frameBytes = size_t(c.width) * size_t(c.height) * 4;
  const std::vector<uint8_t> a = fileContents<std::vector<uint8_t>>(folder.path() / "a.rgba");
  const std::vector<uint8_t> b = fileContents<std::vector<uint8_t>>(folder.path() / "b.rgba");
  const std::vector<uint8_t> out = fileContents<std::vector<uint8_t>>(folder.path() / "out.rgba");
  for (const auto* file : {&a, &b, &out}) {
    ASSERT_EQ(file->size(), Buffers * frameBytes)
        << "each file holds " << Buffers << " unpadded frames\n"
        << run.standardOutput;
  }

  const double progress = c.progress != nullptr ? std::stod(c.progress) : DefaultProgress;
  bool showsBetweenFrame = false;
  for (int frame = 0; frame < Buffers; ++frame) {
    const size_t offset = size_t(frame) * frameBytes;
    std::vector<uint8_t> expected(frameBytes);
    const TransitionCall call = frei0rModelCall(expected.data(), &a[offset], &b[offset], c.width,
                                                c.height, progress, c.cornerBit, c.reverse);
    const std::vector<uint8_t> reference = referenceFrame(call).regionPixels;
    EXPECT_TRUE(sameFrame(&out[offset], reference, c.width)) << "frame " << frame;
    showsBetweenFrame |= std::memcmp(reference.data(), &a[offset], frameBytes) != 0 &&
                         std::memcmp(reference.data(), &b[offset], frameBytes) != 0;
  }
  // A mixer that ignored its settings could still show the end points right.
  if (progress > 0.0 && progress < 1.0) {
    EXPECT_TRUE(showsBetweenFrame) << "no frame lies strictly between the inputs";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GstMixer, ::testing::ValuesIn(GstCases),
                         [](const ::testing::TestParamInfo<GstCase>& entry) {
                           return std::string(entry.param.name);
                         });

}  // namespace
}  // namespace ds::test
