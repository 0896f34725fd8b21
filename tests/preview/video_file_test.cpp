/*
 * Checks the video writer from its up-front limits to the bytes in the finished file. Most tests
 * make a clip from two gradients, plan its timing, write it to a scratch folder and read it back,
 * either through a decoder or by walking the container's own chunks or boxes. Others drive the
 * writer frame by frame to watch its memory and the growth of its file. The last ones make opening
 * or writing fail and look at the message. Lossless formats are compared exactly, lossy ones by
 * mean difference per colour value.
 */
#include "tools/preview/video_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/preview/preview_test_support.h"
#include "tests/preview/video_decoding.h"
#include "tools/preview/builtin_pictures.h"
#include "tools/preview/frame_pipeline.h"
#include "tools/preview/preview_run.h"
#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace {
namespace fs = std::filesystem;
using test::DecodedVideo;
using test::decodeVideo;
using test::ScratchFolder;

// Smooth pictures, far apart in colour: lossy codecs keep them close, and a swapped end shows.
Image gradient(int width, int height, bool warm) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Multiplying before dividing keeps the slope in whole numbers. Values run from 40 to at
      // most 199: at width 64 the last column has 40 + 160 * 63 / 64 = 197.
      const auto along = static_cast<uint8_t>(40 + 160 * x / width);
      const auto down = static_cast<uint8_t>(40 + 160 * y / height);
      image.set(x, y, warm ? Rgb{220, along, 30} : Rgb{30, down, 210});
    }
  }
  return image;
}

// Both pictures must have the same size, as one index walks both. The bytes are widened to int
// before subtracting, so a negative difference does not wrap round.
double meanDifference(const Image& a, const Image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
  return sum / double(a.pixels.size());
}

// The frame as decoded, without the columns and rows a codec's even size added.
Image cropped(const Image& image, int width, int height) {
  Image result(width, height);
  for (int y = 0; y < height; ++y) {
    // Keeps the top left part, since padding is added at the right and the bottom. For a 95-pixel
    // picture in a 96-pixel frame, 285 of each row's 288 bytes are copied.
    std::copy_n(&image.pixels[static_cast<size_t>(y) * image.width * 3], width * 3,
                &result.pixels[static_cast<size_t>(y) * width * 3]);
  }
  return result;
}

struct Clip {
  Frame a, b;
  EffectSettings settings;
};

Clip gradientClip(int width, int height) {
  Clip clip{Frame::fromImage(gradient(width, height, true)),
            Frame::fromImage(gradient(width, height, false)),
            {}};
  clip.settings.corner = CornerNames[3].bit;
  return clip;
}

std::string writeClip(const Clip& clip, const VideoTiming& timing, VideoFormat format,
                      const fs::path& file, int threads) {
  // Writes the file in one call and lets its exceptions through to the test. The text returned
  // comes from a separate question about the clip's size, not from the writing.
  writeTransitionVideo(clip.a, clip.b, clip.settings, timing, format, file, threads, nullptr,
                       nullptr);
  return videoPaddingNotice(format, clip.a.width(), clip.a.height());
}

// Animated WebP has no decoder in Debian's FFmpeg: its chunks are read instead.
struct WebPAnimation {
  int canvasWidth = 0, canvasHeight = 0;
  std::vector<int> frameMilliseconds;
  // Stays -1 when the file has no ANIM chunk, which 0 could not show, as it means looping for
  // ever.
  int loopCount = -1;
};

// Walks the RIFF chunks without decoding a picture. Each chunk has a four-letter type, a four-byte
// little-endian size and its data. A file without the RIFF and WEBP marks gives the default
// values, so a test comparing canvas sizes fails on it.
WebPAnimation readWebP(const fs::path& path) {
  const std::string bytes = test::fileContents(path);
  auto u24 = [&](size_t at) {
    // Each char goes through uint8_t first: where char is signed, a byte such as 0xff would
    // otherwise set all the higher bits too.
    return int(uint8_t(bytes[at])) | int(uint8_t(bytes[at + 1])) << 8 |
           int(uint8_t(bytes[at + 2])) << 16;
  };
  WebPAnimation animation;
  if (bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WEBP") != 0) return animation;
  // The first chunk follows 12 bytes: "RIFF", the file's size and "WEBP".
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string type = bytes.substr(at, 4);
    // The top byte is shifted as size_t, since shifting it as int could reach the sign bit.
    const size_t size = size_t(u24(at + 4)) | size_t(uint8_t(bytes[at + 7])) << 24;
    const size_t data = at + 8;
    if (type == "VP8X") {
      // After four bytes of flags come the canvas sides, three bytes each and stored less one: 63
      // pixels are written as 62.
      animation.canvasWidth = u24(data + 4) + 1;
      animation.canvasHeight = u24(data + 7) + 1;
    } else if (type == "ANIM") {
      // The 16-bit loop count comes after four bytes of background colour.
      animation.loopCount = int(uint8_t(bytes[data + 4])) | int(uint8_t(bytes[data + 5])) << 8;
    } else if (type == "ANMF") {
      // The frame's position and size take four fields of three bytes, so its duration starts at
      // byte 12.
      animation.frameMilliseconds.push_back(u24(data + 12));
    }
    // Chunks are padded to an even length, and the size leaves the pad byte out: 5 bytes of data
    // take up 6. Without this step the walk would lose its place after the first odd chunk.
    at = data + size + (size & 1);
  }
  return animation;
}

// What each format holds, refused before anything is rendered; each limit and the value past it.
TEST(VideoFormat, EachFormatsLimitsAreCheckedUpFront) {
  // Rates are judged as exact fractions: 100/2 is 50 and passes for a GIF, while 50000001/1000000
  // is 50.000001 and is refused. The sides of WebP are tried one at a time, so a check of only one
  // of them would show.
  const struct {
    VideoFormat format;
    int width, height;
    FrameRate rate;
    const char* refusal;  // a part of the message; nullptr where the format takes it
  } cases[] = {
      {VideoFormat::WebP, 16383, 16383, {25, 1}, nullptr},
      {VideoFormat::WebP, 16384, 10, {25, 1}, "WebP frames are at most 16383 pixels either way"},
      {VideoFormat::WebP, 10, 16384, {25, 1}, "the 10x16384 pictures need another format"},
      {VideoFormat::Gif, 16384, 16384, {50, 1}, nullptr},
      {VideoFormat::Gif, 16, 16, {100, 2}, nullptr},
      {VideoFormat::Gif, 16, 16, {51, 1}, "--fps 51: a .gif plays at most 50 frames a second"},
      {VideoFormat::Gif, 16, 16, {50000001, 1000000}, "--fps 50000001/1000000: a .gif"},
      {VideoFormat::Gif, 16, 16, {240, 1}, "hundredths of a second"},
      {VideoFormat::WebM, 16384, 16384, {1000000000, 999999999}, nullptr},
      {VideoFormat::WebM, 16, 16, {1000000001, 1000000000}, "numerator at most 1000000000"},
      {VideoFormat::Mp4, 16384, 16384, {536870909, 268435455}, nullptr},
      {VideoFormat::Mp4, 16, 16, {536870911, 268435456}, "denominator at most 268435455"},
      {VideoFormat::Mkv, 16384, 16384, {2147483647, 2147483646}, nullptr},
      {VideoFormat::Apng, 16384, 16384, {2147483647, 2147483646}, nullptr},
  };
  for (const auto& c : cases) {
    const std::string label = std::to_string(static_cast<int>(c.format)) + " " +
                              std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                              frameRateText(c.rate);
    if (c.refusal == nullptr) {
      EXPECT_NO_THROW(checkVideoFormat(c.format, c.width, c.height, c.rate)) << label;
      continue;
    }
    // Caught by hand rather than with a throw assertion, because the exit status and the text are
    // both looked at.
    try {
      checkVideoFormat(c.format, c.width, c.height, c.rate);
      ADD_FAILURE() << label << " taken";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.exitStatus(), ExitUsage) << label;
      EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos)
          << label << ": " << error.what();
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << label;
    }
  }
}

// Every container: what a player reads back from it.
TEST(VideoFile, EachFormatHoldsItsFramesSizeRateAndDuration) {
  struct Case {
    const char* name;
    VideoFormat format;
    const char* codec;
    int width, height;  // of the pictures
    int encodedWidth, encodedHeight;
    bool padded;
  };
  // The odd sizes show which formats pad. The WebM case has only one odd side, so each side must
  // be rounded by itself: 63x48 becomes 64x48.
  const Case cases[] = {
      {"clip.mp4", VideoFormat::Mp4, "h264", 64, 48, 64, 48, false},
      {"odd.mp4", VideoFormat::Mp4, "h264", 63, 47, 64, 48, true},
      {"clip.webm", VideoFormat::WebM, "vp9", 63, 48, 64, 48, true},
      {"clip.mkv", VideoFormat::Mkv, "ffv1", 63, 47, 63, 47, false},
      {"clip.gif", VideoFormat::Gif, "gif", 63, 47, 63, 47, false},
      {"clip.apng", VideoFormat::Apng, "apng", 63, 47, 63, 47, false},
  };
  ScratchFolder scratch;
  // Ten frames of transition, and a hold of 0.04 s at 25 frames a second, which is one frame at
  // each end: 12 frames, or 0.48 s.
  const VideoTiming timing = planVideoTiming({25, 1}, 10, std::nullopt, 0.04);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string notes =
        writeClip(gradientClip(c.width, c.height), timing, c.format, scratch / c.name, 3);
    // The notice has to appear exactly when the encoded size differs from the pictures' size.
    EXPECT_EQ(!notes.empty(), c.padded) << notes;
    if (c.padded) {
      EXPECT_NE(notes.find(std::to_string(c.width) + "x" + std::to_string(c.height) +
                           " frames are padded to " + std::to_string(c.encodedWidth) + "x" +
                           std::to_string(c.encodedHeight)),
                std::string::npos)
          << notes;
      EXPECT_EQ(notes.find('\n'), std::string::npos);
    }
    const DecodedVideo video = decodeVideo(scratch / c.name);
    EXPECT_EQ(video.codec, c.codec);
    EXPECT_EQ(video.width, c.encodedWidth);
    EXPECT_EQ(video.height, c.encodedHeight);
    EXPECT_EQ(video.frames.size(), 12u);
    EXPECT_NEAR(video.framesPerSecond, 25, 0.01);
    EXPECT_NEAR(video.durationSeconds, 12 / 25.0, 0.001);
  }
}

// The tests that promise something of every format loop over this list, so a new format is covered
// by them only once it is added here.
constexpr VideoFormat AllFormats[] = {VideoFormat::Mp4, VideoFormat::WebM, VideoFormat::Mkv,
                                      VideoFormat::Gif, VideoFormat::WebP, VideoFormat::Apng};
const char* extensionOf(VideoFormat format) {
  const char* const extensions[] = {".mp4", ".webm", ".mkv", ".gif", ".webp", ".apng"};
  // Indexed by the enum's value, so the table has to keep the enum's order and grow with it.
  return extensions[static_cast<int>(format)];
}

// The smallest pictures and odd ones, one or two pixels wide or tall, in every format.
TEST(VideoFile, EveryFormatWritesTheSmallestAndOddSizes) {
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 2}, {1, 7}, {2, 1},  {7, 1},
                                       {2, 2}, {3, 5}, {5, 3}, {1, 300}};
  ScratchFolder scratch;
  // No holds, so the clip is just its 3 transition frames.
  const VideoTiming timing = planVideoTiming({25, 1}, 3, std::nullopt, 0);
  for (const auto& [width, height] : sizes) {
    for (const VideoFormat format : AllFormats) {
      const std::string name =
          std::to_string(width) + "x" + std::to_string(height) + extensionOf(format);
      SCOPED_TRACE(name);
      ASSERT_NO_THROW(writeClip(gradientClip(width, height), timing, format, scratch / name, 2));
      const bool even = format == VideoFormat::Mp4 || format == VideoFormat::WebM;
      // Rounds up to the next even number by adding one and clearing the lowest bit: 1 becomes 2,
      // 7 becomes 8, and 2 stays 2.
      const int encodedWidth = even ? (width + 1) & ~1 : width;
      const int encodedHeight = even ? (height + 1) & ~1 : height;
      // Only the canvas is compared here. The number of stored frames can be below 3, since equal
      // frames in a row become one.
      if (format == VideoFormat::WebP) {
        const WebPAnimation animation = readWebP(scratch / name);
        EXPECT_EQ(animation.canvasWidth, width);
        EXPECT_EQ(animation.canvasHeight, height);
        continue;
      }
      const DecodedVideo video = decodeVideo(scratch / name);
      EXPECT_EQ(video.width, encodedWidth);
      EXPECT_EQ(video.height, encodedHeight);
      EXPECT_EQ(video.frames.size(), 3u);
    }
  }
}

// The same clip makes the same bytes in every format: run again, and on another number of
// threads (which libx264 and libvpx would follow, and Matroska's random IDs).
TEST(VideoFile, EveryFormatWritesTheSameBytesWhateverTheThreads) {
  ScratchFolder scratch;
  const Clip clip = gradientClip(96, 64);
  const VideoTiming timing = planVideoTiming({25, 1}, 12, std::nullopt, 0);
  for (const VideoFormat format : AllFormats) {
    SCOPED_TRACE(extensionOf(format));
    std::string first;
    // The first run is the reference, the second changes the thread count, and the third repeats
    // that count, so a difference between two equal runs shows as well.
    for (const int threads : {1, 5, 5}) {
      const fs::path file = scratch / (std::to_string(threads) + extensionOf(format));
      writeClip(clip, timing, format, file, threads);
      const std::string bytes = test::fileContents(file);
      // Stops at an empty file, which would otherwise leave the reference unset and match itself.
      ASSERT_FALSE(bytes.empty());
      if (first.empty()) first = bytes;
      // Compared as a plain truth value, so a failure does not print two whole binary files.
      EXPECT_TRUE(bytes == first) << threads << " threads";
    }
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers with macros of their own.
#define DS_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang answers through __has_feature. The test for it stands in an inner condition because a
// preprocessor without it could not parse the call.
#define DS_SANITIZED_BUILD 1
#endif
#endif

// The GIF's first pass counts colours and keeps no frame: its 1500 frames of 256x256 (288 MiB
// if they were kept) are written within 96 MiB more address space than the first one took.
TEST(VideoFile, GifFirstPassKeepsNoFrames) {
#ifdef DS_SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' shadow memory takes address space beyond any limit";
#else
  // A frame is 256 * 256 * 3 bytes, or 192 KiB, so keeping all 1500 would need nearly three times
  // the headroom.
  constexpr int Side = 256, Frames = 1500;
  constexpr rlim_t Headroom = 96 << 20;
  ScratchFolder scratch;
  const Image picture = gradient(Side, Side, true);
  // Runs in the child process of the exit assertion below, so the memory limit does not touch the
  // other tests. Each way out has its own status: 2 when the file does not open, 3 when the limit
  // cannot be set, 1 when writing throws and 0 when the pass completes.
  auto firstPass = [&] {
    const fs::path file = scratch / "long.gif";
    const int descriptor = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) std::_Exit(2);
    VideoWriter writer(VideoSink{descriptor, file}, VideoFormat::Gif, Side, Side, {25, 1}, 1);
    // The first frame is written before measuring, so what the writer sets up once is part of the
    // baseline and not of the headroom.
    writer.write(picture);
    long pages = 0;
    // The first number in statm is the whole virtual size in pages, the same quantity that
    // RLIMIT_AS limits.
    std::ifstream("/proc/self/statm") >> pages;
    const rlimit limit{static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + Headroom,
                       RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    try {
      // Starts at 1 because frame 0 is already written.
      for (int i = 1; i < Frames; ++i) writer.write(picture);
      // Called while the limit still holds, so the change to the second pass has to fit in the
      // headroom too.
      writer.startSecondPass();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      std::_Exit(1);
    }
    // Leaves at once, without destructors and without a second pass: only the first pass is
    // measured.
    std::_Exit(0);
  };
  // The empty pattern accepts whatever the child prints; the exit status decides.
  EXPECT_EXIT(firstPass(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(VideoFile, WebPIsAnAnimationThatLoops) {
  ScratchFolder scratch;
  // A hold of 0.2 s is 5 frames at each end, so the clip has 5 + 10 + 5 = 20 frames of 40 ms, 800
  // ms in all.
  const VideoTiming timing = planVideoTiming({25, 1}, 10, std::nullopt, 0.2);
  const Clip clip = gradientClip(63, 47);
  EXPECT_EQ(writeClip(clip, timing, VideoFormat::WebP, scratch / "c.webp", 2), "");
  const WebPAnimation animation = readWebP(scratch / "c.webp");
  EXPECT_EQ(animation.canvasWidth, 63);
  EXPECT_EQ(animation.canvasHeight, 47);
  EXPECT_EQ(animation.loopCount, 0);  // for ever
  // Frames that do not change (the holds) are one frame; together they keep the clip's length.
  int total = 0;
  for (const int milliseconds : animation.frameMilliseconds) total += milliseconds;
  EXPECT_EQ(total, 800);
  // Six equal frames at each end become one each, with 8 different ones between them: 1 + 8 + 1.
  // Their lengths are 240 + 8 * 40 + 240 = 800 ms.
  EXPECT_EQ(animation.frameMilliseconds.size(), 10u);
  // Each hold of 5 frames and the transition's end that equals it: 6 frames of 40 ms.
  EXPECT_EQ(animation.frameMilliseconds.front(), 6 * 40);
  EXPECT_EQ(animation.frameMilliseconds.back(), 6 * 40);

  // libwebp's own decoder takes the file and shows the transition from A to B.
  const test::DecodedAnimation decoded = test::decodeAnimatedWebP(scratch / "c.webp");
  EXPECT_EQ(decoded.width, 63);
  EXPECT_EQ(decoded.loopCount, 0);
  // Sets two readings of the same file against each other: the durations stored in its chunks and
  // those worked out from libwebp's running times.
  EXPECT_EQ(decoded.frameMilliseconds, animation.frameMilliseconds);
  ASSERT_EQ(decoded.frames.size(), 10u);
  EXPECT_LT(meanDifference(decoded.frames.front(), clip.a.toImage()), 4);
  EXPECT_LT(meanDifference(decoded.frames.back(), clip.b.toImage()), 4);
  // Guards against swapped ends. The two gradients differ by 190 in red and 180 in blue, so their
  // mean difference is above 120 whatever green does.
  EXPECT_GT(meanDifference(decoded.frames.front(), clip.b.toImage()), 50);
}

// Each WebP frame reaches the file as it is written, so that a long clip needs no more memory
// than a short one (libwebp's animation encoder keeps every frame until the end).
TEST(VideoFile, WebPFramesReachTheFileAsTheyCome) {
  constexpr int Side = 128, Frames = 24;
  ScratchFolder scratch;
  const fs::path file = scratch / "noise.webp";
  // The test keeps this descriptor for itself, to ask for the file's size between frames, and
  // closes it at the end.
  const int descriptor = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  ASSERT_GE(descriptor, 0);
  std::vector<off_t> sizes;
  {
    VideoWriter writer(VideoSink{descriptor, file}, VideoFormat::WebP, Side, Side, {25, 1}, 1);
    for (int i = 0; i < Frames; ++i) {
      // A new seed for each frame keeps neighbours different, so none are merged, and noise hardly
      // compresses, so the file has to grow.
      writer.write(test::noiseImage(Side, Side, static_cast<uint32_t>(i)));
      struct stat status;
      ASSERT_EQ(fstat(descriptor, &status), 0);
      sizes.push_back(status.st_size);
    }
    writer.finish();
  }
  // Measured after finishing, so this is the complete file's size, against which the sizes taken
  // along the way are judged.
  struct stat status;
  ASSERT_EQ(fstat(descriptor, &status), 0);
  close(descriptor);
  // Noise frames of 128x128 take tens of kilobytes each: half the clip is well past the writer's
  // 64 KiB buffer before the end, and the file grows with the frames.
  EXPECT_GT(sizes[Frames / 2 - 1], 0) << "nothing was written before the last frame";
  // Index 11 is the size after 12 of the 24 frames, index 23 the size after all of them but before
  // finishing.
  EXPECT_GT(sizes[Frames - 1], sizes[Frames / 2 - 1]);
  EXPECT_GT(sizes[Frames - 1], status.st_size / 2);
  EXPECT_EQ(readWebP(file).frameMilliseconds.size(), size_t{Frames});
}

// An MP4 for the web has its index first: ftyp, moov, then the frames in mdat.
TEST(VideoFile, Mp4HasItsIndexBeforeItsFrames) {
  ScratchFolder scratch;
  writeClip(gradientClip(96, 64), planVideoTiming({25, 1}, 30, std::nullopt, 0), VideoFormat::Mp4,
            scratch / "c.mp4", 2);
  const std::string bytes = test::fileContents(scratch / "c.mp4");
  std::vector<std::string> boxes;
  // Steps over the top-level boxes. Each starts with a big-endian size that counts its own 8-byte
  // header, followed by a four-letter type.
  for (size_t at = 0; at + 8 <= bytes.size();) {
    const uint32_t size = uint32_t(uint8_t(bytes[at])) << 24 |
                          uint32_t(uint8_t(bytes[at + 1])) << 16 |
                          uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
    boxes.push_back(bytes.substr(at + 4, 4));
    // Sizes 0 and 1 have special meanings in MP4, and a 0 would also keep this loop in one place
    // for ever.
    ASSERT_GE(size, 8u) << "a box of no length (to the end) or a 64-bit size at " << at;
    at += size;
  }
  // A "free" box is only filler and may stand anywhere, so it has no part in the order.
  boxes.erase(std::remove(boxes.begin(), boxes.end(), "free"), boxes.end());
  // The whole list is compared, so a second mdat or a fragment's moof would fail as well.
  EXPECT_EQ(boxes, (std::vector<std::string>{"ftyp", "moov", "mdat"}));
  EXPECT_EQ(decodeVideo(scratch / "c.mp4").frames.size(), 30u);
}

// The lossless file gives back exactly what the effect rendered, which is what the numbered PNG
// frames hold.
TEST(VideoFile, MatroskaFramesAreTheRenderedFramesExactly) {
  ScratchFolder scratch;
  const Clip clip{Frame::fromImage(drawBuiltinPicture(BuiltinPicture::A, 61, 37)),
                  Frame::fromImage(drawBuiltinPicture(BuiltinPicture::B, 61, 37)),
                  {}};
  // One held frame at each end of 7 transition frames makes the 9 expected below.
  const VideoTiming timing = planVideoTiming({25, 1}, 7, std::nullopt, 0.04);
  writeClip(clip, timing, VideoFormat::Mkv, scratch / "one.mkv", 1);
  writeClip(clip, timing, VideoFormat::Mkv, scratch / "many.mkv", 4);
  const DecodedVideo one = decodeVideo(scratch / "one.mkv");
  const DecodedVideo many = decodeVideo(scratch / "many.mkv");
  ASSERT_EQ(one.frames.size(), 9u);
  ASSERT_EQ(many.frames.size(), 9u);
  Frame rendered(61, 37);
  for (int i = 0; i < timing.totalFrames(); ++i) {
    // Renders each frame again directly, at the progress the timing gives it, holds included. The
    // same Frame is reused, so each picture is copied out before the next rendering.
    renderJob(clip.a, clip.b, {clip.settings, timing.progressOfFrame(i)}, rendered);
    const Image expected = rendered.toImage();
    EXPECT_EQ(one.frames[i].pixels, expected.pixels) << "frame " << i;
    EXPECT_EQ(many.frames[i].pixels, expected.pixels) << "frame " << i << ", 4 threads";
  }
}

TEST(VideoFile, Mp4StartsAtAAndEndsAtB) {
  ScratchFolder scratch;
  // The second size is odd on both sides and is encoded as 96x64, so it also checks that the
  // padding leaves the picture itself in place.
  for (const auto& [width, height] : {std::pair{96, 64}, {95, 63}}) {
    const Clip clip = gradientClip(width, height);
    writeClip(clip, planVideoTiming({25, 1}, 8, std::nullopt, 0), VideoFormat::Mp4,
              scratch / "c.mp4", 2);
    const DecodedVideo video = decodeVideo(scratch / "c.mp4");
    ASSERT_EQ(video.frames.size(), 8u);
    const Image a = clip.a.toImage(), b = clip.b.toImage();
    // For 96x64 the crop changes nothing; for 95x63 it takes off the added column and row, which
    // the original picture does not have.
    const Image first = cropped(video.frames.front(), width, height);
    const Image last = cropped(video.frames.back(), width, height);
    // H.264 is lossy here, so a mean of up to 4 levels is allowed, far below the distance between
    // the two pictures.
    EXPECT_LT(meanDifference(first, a), 4) << width << "x" << height;
    EXPECT_LT(meanDifference(last, b), 4) << width << "x" << height;
    EXPECT_GT(meanDifference(first, b), 50);
  }
}

TEST(VideoFile, GifPaletteIsMadeForTheClip) {
  ScratchFolder scratch;
  const Clip clip = gradientClip(64, 48);
  writeClip(clip, planVideoTiming({25, 1}, 6, std::nullopt, 0), VideoFormat::Gif, scratch / "c.gif",
            2);
  const DecodedVideo video = decodeVideo(scratch / "c.gif");
  ASSERT_EQ(video.frames.size(), 6u);
  // A fixed web palette is off by tens of levels on these gradients; the clip's own is close.
  EXPECT_LT(meanDifference(video.frames.front(), clip.a.toImage()), 3);
  // Checked at both ends because the colours have to serve the whole clip: a palette made from the
  // first frame alone would miss the cool picture's.
  EXPECT_LT(meanDifference(video.frames.back(), clip.b.toImage()), 3);
}

TEST(VideoFile, AFailedOpenNamesTheFile) {
  ScratchFolder scratch;
  try {
    writeClip(gradientClip(32, 32), planVideoTiming({25, 1}, 4, std::nullopt, 0), VideoFormat::Mp4,
              scratch / "missing" / "c.mp4", 1);
    FAIL() << "wrote into a missing folder";
  } catch (const ToolError& error) {
    // A folder that is not there counts as a failure of the run, not as a usage error like a
    // refused format.
    EXPECT_EQ(error.exitStatus(), ExitFailure);
    EXPECT_NE(std::string(error.what()).find("c.mp4"), std::string::npos) << error.what();
  }
}

// A disk that fills while a video is written: one line naming the file the person asked for
// (the writer knows nothing of temporary names), and nothing from FFmpeg's own log.
TEST(VideoFile, AFailedWriteIsOneLineNamingTheFile) {
  // Called here rather than counted on from earlier, since decodeVideo sets FFmpeg's log level to
  // errors and the captured standard error below has to stay empty.
  quietVideoLibraries();
  const Clip clip = gradientClip(32, 32);
  const VideoTiming timing = planVideoTiming({25, 1}, 4, std::nullopt, 0);
  for (const char* name : {"full.mp4", "full.webm", "full.mkv", "full.gif", "full.webp"}) {
    // Linux opens /dev/full without complaint and fails each write with ENOSPC, which stands for a
    // full disk without filling one.
    const int descriptor = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    testing::internal::CaptureStderr();
    try {
      // The name gives the format by its extension and appears in the message, while the bytes go
      // to the descriptor.
      writeTransitionVideo(clip.a, clip.b, clip.settings, timing, *videoFormatForPath(name),
                           VideoSink{descriptor, name}, 1, nullptr, nullptr);
      ADD_FAILURE() << name << " was written to a full disk";
    } catch (const ToolError& error) {
      const std::string message = error.what();
      // A result of 0 from rfind with position 0 means that the message begins with this text.
      EXPECT_EQ(message.rfind("cannot write '" + std::string(name) + "': ", 0), 0u) << message;
      EXPECT_TRUE(message.ends_with(": No space left on device")) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    // Reached whether or not the write threw, so each capture is ended before the next turn begins
    // another.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name;
    close(descriptor);
  }
}

}  // namespace
}  // namespace ds::preview
