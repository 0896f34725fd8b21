// The .deb as a user gets it: built by CPack from this build folder and unpacked by dpkg-deb
// (the fixture frei0r_package_unpacked), then used by Debian's melt straight from the unpacked
// tree. The exact pixels are the business of the tests in tests/melt; here it is the package:
// its files, its control fields, and that melt finds and runs what it holds. What `melt -query`
// shows of it is checked in check_descriptions.py (PackageQueriedByMelt), read as YAML.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/package/plugin_report.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/mlt_profile.h"
#include "tests/support/scratch_folder.h"

namespace ds::package::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* PackagedPlugin = "usr/lib/frei0r-1/diagonal_stretch.so";
constexpr const char* PackagedMltDescription =
    "usr/share/mlt-7/frei0r/transition_frei0r.diagonal_stretch.yml";
constexpr const char* PackagedKdenliveDescription =
    "usr/share/kdenlive/transitions/frei0r_diagonal_stretch.xml";
// What Debian wants of every package (judged by lintian in check_package.cmake).
constexpr const char* PackagedCopyright = "usr/share/doc/diagonal-stretch-frei0r/copyright";
constexpr const char* PackagedChangelog = "usr/share/doc/diagonal-stretch-frei0r/changelog.gz";

fs::path unpackedRoot() { return fs::path(DS_PACKAGE_SCRATCH) / "root"; }

fs::path packageFile() {
  std::vector<fs::path> packages;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(DS_PACKAGE_SCRATCH) / "deb")) {
    if (entry.path().extension() == ".deb") packages.push_back(entry.path());
  }
  if (packages.size() != 1)
    throw std::runtime_error("expected one .deb in " DS_PACKAGE_SCRATCH "/deb");
  return packages.front();
}

using ds::test::fileContents;
using ds::test::ProcessRun;
using ds::test::ScratchFolder;

// A program found on PATH, run in `folder` with the environment changed as given.
ProcessRun run(const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, const fs::path& folder) {
  return ds::test::runProcess(arguments, {.workFolder = folder,
                                          .environment = environment,
                                          .outputFile = "stdout",
                                          .errorFile = "stderr",
                                          .timeLimit = std::chrono::seconds(120)});
}

std::map<std::string, std::string> pluginFolderOnly() {
  return {{"FREI0R_PATH", (unpackedRoot() / "usr/lib/frei0r-1").string()}};
}

TEST(Package, HoldsThePluginItsTwoDescriptionsAndItsDocsUnderUsrAndNothingElse) {
  std::set<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(unpackedRoot())) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), unpackedRoot()).string());
  }
  EXPECT_EQ(files, (std::set<std::string>{PackagedPlugin, PackagedMltDescription,
                                          PackagedKdenliveDescription, PackagedCopyright,
                                          PackagedChangelog}));
  EXPECT_EQ(fileContents(unpackedRoot() / PackagedMltDescription),
            fileContents(DS_MLT_DESCRIPTION));
  EXPECT_EQ(fileContents(unpackedRoot() / PackagedKdenliveDescription),
            fileContents(DS_KDENLIVE_DESCRIPTION));
  // The stripped plug-in is still the built one, as its hosts see it.
  const PluginReport& packaged = reportOf((unpackedRoot() / PackagedPlugin).string());
  const PluginReport& built = reportOf(DS_FREI0R_PLUGIN);
  EXPECT_EQ(packaged.serviceName, built.serviceName);
  ASSERT_EQ(packaged.parameters.size(), built.parameters.size());
  for (size_t index = 0; index < built.parameters.size(); ++index) {
    EXPECT_EQ(packaged.parameters[index].name, built.parameters[index].name);
  }
}

TEST(Package, ControlNamesTheProjectsVersionAndTheLibrariesThePluginLinks) {
  const ScratchFolder scratch("package");
  const ProcessRun fields =
      run({"dpkg-deb", "-f", packageFile().string(), "Package", "Version", "Section", "Depends"},
          {}, scratch.path());
  ASSERT_EQ(fields.exitStatus, 0) << fields.standardError;
  std::map<std::string, std::string> control;
  for (size_t start = 0; start < fields.standardOutput.size();) {
    size_t end = fields.standardOutput.find('\n', start);
    if (end == std::string::npos) end = fields.standardOutput.size();
    const std::string line = fields.standardOutput.substr(start, end - start);
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) control[line.substr(0, colon)] = line.substr(colon + 2);
    start = end + 1;
  }
  EXPECT_EQ(control["Package"], "diagonal-stretch-frei0r");
  EXPECT_EQ(control["Version"], DS_PROJECT_VERSION);
  EXPECT_EQ(control["Section"], "video");
  // Versioned entries come from dpkg-shlibdeps reading the plug-in's imports (dpkg-dev).
  for (const char* library : {"libc6 (>= ", "libstdc++6 (>= ", "libgcc-s1 (>= "}) {
    EXPECT_NE(control["Depends"].find(library), std::string::npos)
        << library << " missing from Depends: " << control["Depends"];
  }
}

TEST(PackageInMelt, DrawsFromTheOutgoingPictureToTheIncomingOne) {
  constexpr int Width = 64;
  constexpr int Height = 48;
  constexpr int Frames = 5;
  // Flat pictures: the shrink moves whole pixels, so every output pixel is one of the two.
  constexpr std::array<uint8_t, 4> PixelA{0xff, 0x80, 0x00, 0xff};
  constexpr std::array<uint8_t, 4> PixelB{0x20, 0x40, 0xc0, 0xff};
  const ScratchFolder scratch("package");
  const fs::path profile = scratch.path() / "profile";
  ds::test::writeMltProfile(profile, Width, Height, "package test");
  const fs::path output = scratch.path() / "frames.rgba";
  const std::string last = std::to_string(Frames - 1);
  const ProcessRun melt = run({"melt",
                               "-silent",
                               "-profile",
                               profile.string(),
                               "color:0xff8000ff",
                               "out=" + last,
                               "-track",
                               "color:0x2040c0ff",
                               "out=" + last,
                               "-transition",
                               "frei0r.diagonal_stretch",
                               "in=0",
                               "out=" + last,
                               "a_track=0",
                               "b_track=1",
                               "progress=0=0;-1=1",
                               "corner=bottom-right",
                               "-consumer",
                               "avformat:" + output.string(),
                               "f=rawvideo",
                               "pix_fmt=rgba"},
                              pluginFolderOnly(), scratch.path());
  ASSERT_EQ(melt.exitStatus, 0) << melt.standardError;
  const std::string frames = fileContents(output);
  constexpr size_t FrameBytes = size_t{Width} * Height * 4;
  ASSERT_EQ(frames.size(), FrameBytes * Frames) << melt.standardError;

  auto pixelAt = [&](int frame, int x, int y) {
    std::array<uint8_t, 4> pixel;
    std::memcpy(pixel.data(),
                frames.data() + static_cast<size_t>(frame) * FrameBytes +
                    (static_cast<size_t>(y) * Width + static_cast<size_t>(x)) * 4,
                4);
    return pixel;
  };
  auto countOf = [&](int frame, const std::array<uint8_t, 4>& wanted) {
    int count = 0;
    for (int y = 0; y < Height; ++y) {
      for (int x = 0; x < Width; ++x) count += pixelAt(frame, x, y) == wanted;
    }
    return count;
  };
  constexpr int Pixels = Width * Height;
  EXPECT_EQ(countOf(0, PixelA), Pixels) << "frame 0 is not picture A";
  EXPECT_EQ(countOf(Frames - 1, PixelB), Pixels) << "the last frame is not picture B";
  constexpr int Middle = Frames / 2;
  const int fromA = countOf(Middle, PixelA);
  const int fromB = countOf(Middle, PixelB);
  EXPECT_EQ(fromA + fromB, Pixels) << "pixels that are neither picture's";
  EXPECT_GT(fromA, 0) << "the middle frame is picture B";
  EXPECT_GT(fromB, 0) << "the middle frame is picture A";
  // The corner set by name reached the plug-in: B grows out of the bottom right.
  EXPECT_EQ(pixelAt(Middle, Width - 1, Height - 1), PixelB);
  EXPECT_EQ(pixelAt(Middle, 0, 0), PixelA);
}

}  // namespace
}  // namespace ds::package::test
