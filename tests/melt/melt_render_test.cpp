// The frei0r transition rendered by Debian's melt, every frame compared byte for byte with the
// reference. The pictures are made here, written as PNG and read back, so the sources handed to
// the reference are the bytes melt reads; melt writes lossless RGBA PNGs, read without any
// conversion.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "interface/effect_bits.h"
#include "render/transition.h"
#include "tests/melt/mlt_keyframes.h"
#include "tests/melt/png_files.h"
#include "tests/support/child_process.h"
#include "tests/support/frei0r_model.h"
#include "tests/support/mlt_profile.h"
#include "tests/support/reference.h"
#include "tests/support/scratch_folder.h"

namespace ds::test {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds MeltTimeLimit{60};
constexpr const char* DebianFrei0rFolder = "/usr/lib/frei0r-1";

// ---- Pictures -----------------------------------------------------------------------------------

uint64_t splitMix64(uint64_t value) {
  value += 0x9E3779B97F4A7C15u;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
  return value ^ (value >> 31);
}

// Noise in every channel, alpha included, so that each pixel is all but unique and a sample taken
// from a wrong place shows; across it opaque one-pixel lines, shaded along their length, that
// show a shift by one row or column when the frames are looked at.
RgbaPicture makePicture(int32_t width, int32_t height, uint64_t seed) {
  RgbaPicture picture{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* pixel = &picture.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
      const bool onLine = x % 29 == 3 || y % 23 == 5;
      const uint64_t noise = splitMix64(seed ^ (uint64_t(y) << 32 | uint64_t(x)));
      if (onLine) {
        pixel[0] = static_cast<uint8_t>(x);
        pixel[1] = static_cast<uint8_t>(y);
        pixel[2] = static_cast<uint8_t>(seed);
        pixel[3] = 0xFF;
      } else {
        for (int channel = 0; channel < 4; ++channel) {
          pixel[channel] = static_cast<uint8_t>(noise >> (8 * channel));
        }
      }
    }
  }
  return picture;
}

// The pair of pictures melt is given, as read back from their files.
struct SourcePictures {
  RgbaPicture a;  // the lower track: shown at progress 0
  RgbaPicture b;  // the upper track: shown at progress 1 and wherever no transition acts
};

::testing::AssertionResult writeSources(const fs::path& folder, int32_t width, int32_t height,
                                        SourcePictures& sources) {
  const struct {
    const char* file;
    uint64_t seed;
    RgbaPicture* decoded;
  } pictures[] = {{"a.png", 0xA11CE, &sources.a}, {"b.png", 0xB0B, &sources.b}};
  for (const auto& picture : pictures) {
    std::string error =
        writeRgbaPng(folder / picture.file, makePicture(width, height, picture.seed));
    if (error.empty()) error = readRgbaPng(folder / picture.file, *picture.decoded);
    if (!error.empty()) return ::testing::AssertionFailure() << error;
  }
  return ::testing::AssertionSuccess();
}

// ---- What each frame must show ------------------------------------------------------------------

struct TransitionSettings {
  int32_t transitionIn = 0;
  int32_t transitionOut = 0;  // inclusive; 0 is MLT's "no out point"
  std::string keyframes;
  uint32_t cornerBit = 0;
  bool reverse = false;
};

struct ExpectedFrame {
  bool transitionActs = false;
  double progressFromMlt = 0.0;
  std::vector<uint8_t> pixels;
};

std::vector<ExpectedFrame> expectedFrames(const TransitionSettings& settings, int32_t clipFrames,
                                          const SourcePictures& sources) {
  const int32_t width = sources.a.width;
  const int32_t height = sources.a.height;
  const int length =
      settings.transitionOut > 0 ? settings.transitionOut - settings.transitionIn + 1 : 0;
  std::vector<ExpectedFrame> frames(static_cast<size_t>(clipFrames));
  for (int32_t position = 0; position < clipFrames; ++position) {
    ExpectedFrame& frame = frames[static_cast<size_t>(position)];
    frame.transitionActs = position >= settings.transitionIn &&
                           (settings.transitionOut == 0 || position <= settings.transitionOut);
    if (!frame.transitionActs) {
      // The upper track covers the lower one.
      frame.pixels = sources.b.pixels;
      continue;
    }
    frame.progressFromMlt =
        mltKeyframedValue(settings.keyframes, position - settings.transitionIn, length);
    std::vector<uint8_t> output(sources.a.pixels.size());
    const TransitionCall call =
        frei0rModelCall(output.data(), sources.a.pixels.data(), sources.b.pixels.data(), width,
                        height, frame.progressFromMlt, settings.cornerBit, settings.reverse);
    frame.pixels = referenceFrame(call).regionPixels;
  }
  return frames;
}

std::string pixelText(const uint8_t* pixel) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", pixel[0], pixel[1], pixel[2], pixel[3]);
  return text;
}

// Every digit a double needs, so that a progress off by one unit in the last place shows.
std::string exactText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

::testing::AssertionResult sameFrame(const RgbaPicture& actual,
                                     const std::vector<uint8_t>& expected, int32_t width,
                                     int32_t height) {
  if (actual.width != width || actual.height != height) {
    return ::testing::AssertionFailure() << "melt wrote " << actual.width << "x" << actual.height
                                         << ", expected " << width << "x" << height;
  }
  size_t firstDifference = expected.size();
  size_t differingPixels = 0;
  for (size_t offset = 0; offset < expected.size(); offset += 4) {
    if (std::memcmp(&actual.pixels[offset], &expected[offset], 4) != 0) {
      if (differingPixels++ == 0) firstDifference = offset;
    }
  }
  if (differingPixels == 0) return ::testing::AssertionSuccess();
  const size_t index = firstDifference / 4;
  return ::testing::AssertionFailure()
         << "first differing pixel (" << index % size_t(width) << "," << index / size_t(width)
         << ") is " << pixelText(&actual.pixels[firstDifference]) << ", expected "
         << pixelText(&expected[firstDifference]) << " (RGBA); " << differingPixels << " of "
         << expected.size() / 4 << " pixels differ";
}

// ---- Running melt -------------------------------------------------------------------------------

class MeltRender : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<fs::path> found = findProgram("melt");
    // The melt stage installs melt: its absence is a broken set-up, not a reason to skip.
    ASSERT_TRUE(found.has_value())
        << "melt is not on PATH (Debian package melt, installed by scripts/stages/50-melt.sh)";
    melt_ = *found;
    ASSERT_TRUE(fs::exists(fs::path(DS_FREI0R_FOLDER) / "diagonal_stretch.so"))
        << "no diagonal_stretch.so in " << DS_FREI0R_FOLDER;
  }

  static void writeProfile(const fs::path& path, int32_t width, int32_t height) {
    writeMltProfile(path, width, height,
                    std::to_string(width) + "x" + std::to_string(height) + " test frames");
  }

  static std::vector<std::string> pngConsumer() {
    return {"-consumer", "avformat:frames/f%04d.png", "vcodec=png", "pix_fmt=rgba",
            "start_number=0"};
  }

  // Runs melt in `folder`, whose frames/ it fills, and compares every frame written there.
  void renderAndCompare(const std::string& caseName, const fs::path& folder,
                        const std::vector<std::string>& arguments, const std::string& frei0rPath,
                        const TransitionSettings& settings, int32_t clipFrames,
                        const SourcePictures& sources) {
    const std::vector<ExpectedFrame> expected = expectedFrames(settings, clipFrames, sources);
    // A render that ignored the transition would show B on every frame, and one that showed
    // only end points could hide a plug-in that copies its inputs: each case needs a frame that
    // is neither input.
    bool showsBetweenFrame = false;
    for (const ExpectedFrame& frame : expected) {
      showsBetweenFrame |= frame.pixels != sources.a.pixels && frame.pixels != sources.b.pixels;
    }
    ASSERT_TRUE(showsBetweenFrame) << caseName << ": no frame lies strictly between the inputs";

    fs::create_directory(folder / "frames");
    std::vector<std::string> words{melt_.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // No plug-in folders but the ones the case names; the log is kept with a failed case's
    // folder.
    const ProcessRun result = runProcess(words, {.workFolder = folder,
                                                 .environment = {{"FREI0R_PATH", frei0rPath}},
                                                 .outputFile = "melt.log",
                                                 .errorFile = "melt.log",
                                                 .timeLimit = MeltTimeLimit});
    const std::string& log = result.started ? result.standardOutput : result.standardError;
    ASSERT_TRUE(result.started) << caseName << ": " << log;
    ASSERT_FALSE(result.timedOut) << caseName << ": melt ran past " << MeltTimeLimit.count()
                                  << " s\n"
                                  << log;
    ASSERT_EQ(result.exitStatus, 0) << caseName << ": melt failed\n" << log;

    for (size_t position = 0; position < expected.size(); ++position) {
      char name[32];
      std::snprintf(name, sizeof name, "f%04zu.png", position);
      RgbaPicture actual;
      const std::string error = readRgbaPng(folder / "frames" / name, actual);
      ASSERT_EQ(error, "") << caseName << ", frame " << position << "\n" << log;
      const ExpectedFrame& frame = expected[position];
      EXPECT_TRUE(sameFrame(actual, frame.pixels, sources.a.width, sources.a.height))
          << caseName << ", frame " << position
          << (frame.transitionActs
                  ? ", progress from MLT " + exactText(frame.progressFromMlt) + ", as float " +
                        exactText(frei0rCoreProgress(frame.progressFromMlt))
                  : std::string(", outside the transition"));
    }
    char extra[32];
    std::snprintf(extra, sizeof extra, "f%04zu.png", expected.size());
    EXPECT_FALSE(fs::exists(folder / "frames" / extra))
        << caseName << ": melt wrote more than " << expected.size() << " frames";
  }

  fs::path melt_;
};

// ---- Transitions given on melt's command line ---------------------------------------------------

enum class ParamNaming { ByName, ByIndex };

struct CommandLineCase {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t clipFrames;  // both clips, and the render
  int32_t transitionIn;
  int32_t transitionOut;
  const char* keyframes;
  const char* corner;  // as given to melt
  uint32_t cornerBit;
  bool reverse;
  ParamNaming naming;
  int32_t renderThreads;  // 1: the avformat consumer's default
};

const CommandLineCase CommandLineCases[] = {
    // Every corner, plain and reversed, in both spellings.
    {"TopLeft", 320, 240, 5, 0, 4, "0=0;-1=1", "top-left", CornerX0Y0, false, ParamNaming::ByName,
     1},
    {"TopRight", 320, 240, 5, 0, 4, "0=0;-1=1", "top-right", CornerX1Y0, false, ParamNaming::ByName,
     1},
    {"BottomLeft", 320, 240, 5, 0, 4, "0=0;-1=1", "bottom-left", CornerX0Y1, false,
     ParamNaming::ByName, 1},
    {"BottomRight", 320, 240, 5, 0, 4, "0=0;-1=1", "bottom-right", CornerX1Y1, false,
     ParamNaming::ByName, 1},
    {"TopLeftReversed", 320, 240, 5, 0, 4, "0=0;-1=1", "tl", CornerX0Y0, true, ParamNaming::ByName,
     1},
    {"TopRightReversed", 320, 240, 5, 0, 4, "0=0;-1=1", "tr", CornerX1Y0, true, ParamNaming::ByName,
     1},
    {"BottomLeftReversed", 320, 240, 5, 0, 4, "0=0;-1=1", "bl", CornerX0Y1, true,
     ParamNaming::ByName, 1},
    {"BottomRightReversed", 320, 240, 5, 0, 4, "0=0;-1=1", "br", CornerX1Y1, true,
     ParamNaming::ByName, 1},
    // Odd sizes: every rounding of the rectangle's edges is seen.
    {"OddSizeTopRight", 333, 187, 7, 0, 6, "0=0;-1=1", "top-right", CornerX1Y0, false,
     ParamNaming::ByName, 1},
    {"OddSizeBottomLeftReversed", 333, 187, 7, 0, 6, "0=0;-1=1", "bottom-left", CornerX0Y1, true,
     ParamNaming::ByName, 1},
    // Short transitions inside longer clips. For one frame MLT's "-1" is frame 0 itself, so the
    // later key replaces the first; outside the transition the upper track shows.
    {"OneFrame", 320, 240, 3, 1, 1, "0=0.2;-1=0.7", "bottom-right", CornerX1Y1, false,
     ParamNaming::ByName, 1},
    {"TwoFrames", 333, 187, 4, 1, 2, "0=0.2;-1=0.7", "top-left", CornerX0Y0, true,
     ParamNaming::ByName, 1},
    {"StartsLate", 320, 240, 9, 3, 7, "0=0;-1=1", "top-right", CornerX1Y0, false,
     ParamNaming::ByName, 1},
    // Keys beyond 0..1 reach the plug-in unclamped, and keys in between turn the motion back.
    {"KeysBeyondEnds", 320, 240, 7, 0, 6, "0=-0.5;-1=1.5", "bottom-left", CornerX0Y1, false,
     ParamNaming::ByName, 1},
    {"KeysBeyondEndsReversed", 333, 187, 7, 0, 6, "0=1.5;-1=-0.5", "top-right", CornerX1Y0, true,
     ParamNaming::ByName, 1},
    {"ThreeKeys", 320, 240, 8, 0, 7, "0=0;3=0.8;-1=0.3", "top-left", CornerX0Y0, false,
     ParamNaming::ByName, 1},
    // Parameters by index, as editors write them.
    {"ByIndex", 320, 240, 5, 0, 4, "0=0;-1=1", "bottom-right", CornerX1Y1, false,
     ParamNaming::ByIndex, 1},
    {"ByIndexReversed", 333, 187, 5, 0, 4, "0=0;-1=1", "top-left", CornerX0Y0, true,
     ParamNaming::ByIndex, 1},
    // Four rendering threads, each with its own instance of the plug-in.
    {"FourThreads", 320, 240, 25, 0, 24, "0=0;-1=1", "bottom-left", CornerX0Y1, false,
     ParamNaming::ByName, 4},
    {"FourThreadsOddSizeReversed", 333, 187, 25, 1, 23, "0=0;-1=1", "br", CornerX1Y1, true,
     ParamNaming::ByIndex, 4},
};

// Test names and messages show the case's name rather than its bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class MeltCommandLine : public MeltRender, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(MeltCommandLine, EveryFrameMatchesTheReference) {
  const CommandLineCase& c = GetParam();
  ScratchFolder folder(c.name);
  SourcePictures sources;
  ASSERT_TRUE(writeSources(folder.path(), c.width, c.height, sources));
  writeProfile(folder.path() / "profile", c.width, c.height);

  const std::string clipOut = "out=" + std::to_string(c.clipFrames - 1);
  const bool byName = c.naming == ParamNaming::ByName;
  std::vector<std::string> arguments{
      "-silent",
      "-profile",
      "profile",
      "pixbuf:a.png",
      clipOut,
      "-track",
      "pixbuf:b.png",
      clipOut,
      "-transition",
      "frei0r.diagonal_stretch",
      "in=" + std::to_string(c.transitionIn),
      "out=" + std::to_string(c.transitionOut),
      "a_track=0",
      "b_track=1",
      std::string(byName ? "progress=" : "0=") + c.keyframes,
      std::string(byName ? "corner=" : "1=") + c.corner,
      std::string(byName ? "reverse=" : "2=") + (c.reverse ? "1" : "0"),
  };
  for (std::string& word : pngConsumer()) arguments.push_back(std::move(word));
  if (c.renderThreads > 1) arguments.push_back("real_time=-" + std::to_string(c.renderThreads));

  const TransitionSettings settings{c.transitionIn, c.transitionOut, c.keyframes, c.cornerBit,
                                    c.reverse};
  renderAndCompare(c.name, folder.path(), arguments, DS_FREI0R_FOLDER, settings, c.clipFrames,
                   sources);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeltCommandLine, ::testing::ValuesIn(CommandLineCases),
                         [](const ::testing::TestParamInfo<CommandLineCase>& entry) {
                           return std::string(entry.param.name);
                         });

// ---- A project file as Kdenlive writes it -------------------------------------------------------

struct ProjectCase {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t clipFrames;
  int32_t transitionIn;
  int32_t transitionOut;
  const char* keyframes;          // as the project holds them
  const char* keyframesAsFrames;  // the same keys in frames at 25 fps, for the reference
  const char* corner;
  uint32_t cornerBit;
  bool reverse;
};

const ProjectCase ProjectCases[] = {
    // What the installed description gives a new composition, and keeps through a resize.
    {"TopRightReversed", 320, 240, 7, 1, 5, "0=0;-1=1", "0=0;-1=1", "top-right", CornerX1Y0, true},
    {"OddSizeBottomLeft", 333, 187, 6, 0, 5, "0=0;-1=1", "0=0;-1=1", "bottom-left", CornerX0Y1,
     false},
    // Keys set in Kdenlive's panel, which it saves as clock times from the composition's start:
    // a two-second ramp over 50 frames, and one that turns at a middle key and then holds.
    {"KdenliveClockTimes", 192, 108, 52, 1, 50, "00:00:00.000=0;00:00:01.960=1", "0=0;49=1",
     "bottom-right", CornerX1Y1, false},
    {"KdenliveClockTimesThreeKeys", 203, 117, 30, 2, 27,
     "00:00:00.000=0;00:00:00.400=0.8;00:00:00.800=0.3", "0=0;10=0.8;20=0.3", "top-left",
     CornerX0Y0, true},
};

// MLT XML with the profile inside, two tracks of one clip each and the composition between them,
// its parameters by index, as Kdenlive saves a project and hands it to melt to render.
std::string projectXml(const ProjectCase& c) {
  const std::string last = std::to_string(c.clipFrames - 1);
  std::string xml =
      "<?xml version='1.0' encoding='utf-8'?>\n"
      "<mlt LC_NUMERIC=\"C\" version=\"7.12.0\" producer=\"main_bin\">\n"
      " " +
      mltProfile(c.width, c.height, "test frames", MltProfileForm::XmlElement);
  for (const char* track : {"a", "b"}) {
    const std::string id(track);
    xml += " <producer id=\"clip_" + id + "\" in=\"0\" out=\"" + last + "\">\n" +
           "  <property name=\"length\">" + std::to_string(c.clipFrames) + "</property>\n" +
           "  <property name=\"resource\">" + id + ".png</property>\n" +
           "  <property name=\"mlt_service\">pixbuf</property>\n" +
           "  <property name=\"kdenlive:id\">" + (id == "a" ? "2" : "3") + "</property>\n" +
           " </producer>\n" + " <playlist id=\"playlist_" + id + "\">\n" +
           "  <entry producer=\"clip_" + id + "\" in=\"0\" out=\"" + last + "\"/>\n" +
           " </playlist>\n";
  }
  xml += " <tractor id=\"tractor0\" in=\"0\" out=\"" + last + "\">\n" +
         "  <track producer=\"playlist_a\"/>\n" + "  <track producer=\"playlist_b\"/>\n" +
         "  <transition id=\"composition0\" in=\"" + std::to_string(c.transitionIn) + "\" out=\"" +
         std::to_string(c.transitionOut) + "\">\n" +
         "   <property name=\"a_track\">0</property>\n" +
         "   <property name=\"b_track\">1</property>\n" +
         "   <property name=\"mlt_service\">frei0r.diagonal_stretch</property>\n" +
         "   <property name=\"kdenlive_id\">frei0r.diagonal_stretch</property>\n" +
         // The description's fixed value: whole frames for the plug-in.
         "   <property name=\"threads\">1</property>\n" + "   <property name=\"0\">" + c.keyframes +
         "</property>\n" + "   <property name=\"1\">" + c.corner + "</property>\n" +
         "   <property name=\"2\">" + (c.reverse ? "1" : "0") + "</property>\n" +
         "  </transition>\n" + " </tractor>\n</mlt>\n";
  return xml;
}

void PrintTo(const ProjectCase& c, std::ostream* out) { *out << c.name; }

class MeltProjectFile : public MeltRender, public ::testing::WithParamInterface<ProjectCase> {};

TEST_P(MeltProjectFile, EveryFrameMatchesTheReference) {
  const ProjectCase& c = GetParam();
  ScratchFolder folder(std::string("project-") + c.name);
  SourcePictures sources;
  ASSERT_TRUE(writeSources(folder.path(), c.width, c.height, sources));
  std::ofstream(folder.path() / "project.mlt") << projectXml(c);

  std::vector<std::string> arguments{"-silent", "project.mlt"};
  for (std::string& word : pngConsumer()) arguments.push_back(std::move(word));
  // Installed as a user would: beside Debian's frei0r plug-ins.
  const std::string frei0rPath = std::string(DS_FREI0R_FOLDER) + ":" + DebianFrei0rFolder;
  const TransitionSettings settings{c.transitionIn, c.transitionOut, c.keyframesAsFrames,
                                    c.cornerBit, c.reverse};
  renderAndCompare(std::string("project ") + c.name, folder.path(), arguments, frei0rPath, settings,
                   c.clipFrames, sources);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeltProjectFile, ::testing::ValuesIn(ProjectCases),
                         [](const ::testing::TestParamInfo<ProjectCase>& entry) {
                           return std::string(entry.param.name);
                         });

}  // namespace
}  // namespace ds::test
