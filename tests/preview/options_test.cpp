/*
 * Checks how command-line text becomes a run request, in two layers. The first tests call the
 * parsing functions directly, with values on and just past each limit. The last one goes through
 * the table of option descriptions, whose readers fill one shared CommandLine, and then through
 * finishedRequest, which turns that into the RunRequest. The order of the cases matters there,
 * because accepted values pile up in the same object and a later refusal must leave them as they
 * were.
 */
#include "tools/preview/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "tools/preview/video_file.h"

namespace ds::preview {
namespace {

// These parsers return an optional, so a refusal is an empty value rather than an exception. The
// whole text has to match: a space after a comma, a trailing comma or a fifth number is refused.
TEST(Options, ParsesRegionsColoursAndSizes) {
  const struct {
    const char* text;
    bool valid;
  } regions[] = {{"0,0,1,1", true},   {"3,4,20,15", true}, {"1,2,3", false},   {"1,2,3,4,5", false},
                 {"-1,0,4,4", false}, {"0,0,0,4", false},  {"0,0,4,0", false}, {"a,b,c,d", false},
                 {"1,2,3,", false},   {"1, 2,3,4", false}, {"", false}};
  for (const auto& c : regions) EXPECT_EQ(parseRegion(c.text).has_value(), c.valid) << c.text;
  const PictureRegion region = parseRegion("3,4,20,15").value();
  EXPECT_EQ(region.x, 3);
  EXPECT_EQ(region.y, 4);
  EXPECT_EQ(region.width, 20);
  EXPECT_EQ(region.height, 15);

  EXPECT_EQ(parseColour("ff8000"), 0xFF8000u);
  EXPECT_EQ(parseColour("#00FF7f"), 0x00FF7Fu);
  // "-12345" has six characters, so a length check alone would take it, and a general number
  // parser would accept the sign. "#" leaves no digits once the mark is removed.
  for (const char* bad : {"fff", "12345g", "1234567", "", "#", "-12345"}) {
    EXPECT_EQ(parseColour(bad), std::nullopt) << bad;
  }

  EXPECT_EQ(parseProgress("0"), 0.0);
  // The comparison is exact, so the parser has to produce the same double as the literal 0.37.
  EXPECT_EQ(parseProgress("0.37"), 0.37);
  EXPECT_EQ(parseProgress("1"), 1.0);
  // "nan" compares false with both limits, so a check that only asks whether the value is below 0
  // or above 1 would let it through.
  for (const char* bad : {"-0.1", "1.01", "nan", "inf", "", "0.5x", "half"}) {
    EXPECT_EQ(parseProgress(bad), std::nullopt) << bad;
  }

  EXPECT_EQ(parsePictureSize("320x240"), (std::pair{320, 240}));
  // Both limits are inclusive and either case of the separator works; 15 and 4097 below are the
  // nearest values outside.
  EXPECT_EQ(parsePictureSize("16X4096"), (std::pair{16, 4096}));
  for (const char* bad : {"15x100", "100x4097", "320", "x240", "320x", "320x240x1"}) {
    EXPECT_EQ(parsePictureSize(bad), std::nullopt) << bad;
  }
}

TEST(Options, RatesAreKeptExactWithAnyNumberOfDigits) {
  const struct {
    const char* text;
    // In lowest terms: 29.97 is 2997/100, and 60000/2002 halves to 30000/1001. The size limit
    // applies after reducing, so 4294967294/4294967292 passes as 2147483647/2147483646, while
    // 4294967295/4294967294, two neighbours with no common factor, is refused below.
    FrameRate rate;
  } rates[] = {
      {"25", {25, 1}},
      {"29.97", {2997, 100}},
      {"29.970000", {2997, 100}},
      {"0029.9700000000000000000000000000000000", {2997, 100}},
      {"100.000001", {100000001, 1000000}},
      {"100.0000019073486328125", {52428801, 524288}},  // 100 + 2^-19: 23 digits, exact
      {"25.", {25, 1}},
      {"1", {1, 1}},
      {"240.000", {240, 1}},
      {"30000/1001", {30000, 1001}},
      {"60000/2002", {30000, 1001}},
      {"030000/01001", {30000, 1001}},
      {"3000000000000000000000000/100100000000000000000000", {30000, 1001}},
      {"4294967294/4294967292", {2147483647, 2147483646}},
  };
  for (const auto& [text, rate] : rates) {
    // The two functions must agree: a rate that parses has an empty problem, and a refused one has
    // a message.
    EXPECT_EQ(parseFrameRate(text), rate) << text;
    EXPECT_EQ(frameRateProblem(text), "") << text;
  }
  const struct {
    const char* text;
    // The range is judged on the exact digits and reported ahead of exactness. As a double,
    // 240.0000000000000000000000001 would round to 240 and pass. 29.9700000001 is in range, but
    // its fraction over 10^10 does not reduce, so it gets the other message.
    const char* problem;  // a part of the message
  } refused[] = {
      {"", "a decimal number (25, 29.97) or a fraction N/D"},
      {"abc", "a decimal number"},
      {"25fps", "a decimal number"},
      {"-25", "a decimal number"},
      {"+25", "a decimal number"},
      {" 25", "a decimal number"},
      {"2.5.1", "a decimal number"},
      {"1e2", "a decimal number"},
      {"/25", "a decimal number"},
      {"25/", "a decimal number"},
      {"25/1.5", "a decimal number"},
      {"0", "from 1 to 240, not '0'"},
      {"0.999999999999999999999999", "from 1 to 240"},
      {"240.0000000000000000000000001", "from 1 to 240"},
      {"241", "from 1 to 240"},
      {"1000000000000000000000000000", "from 1 to 240"},
      {"1/0", "from 1 to 240"},
      {"0/1", "from 1 to 240"},
      {"1/2", "from 1 to 240"},
      {"481/2", "from 1 to 240"},
      {"29.9700000001", "'29.9700000001' cannot be kept exact"},
      {"1.0000000000000000000000000000001", "cannot be kept exact"},
      {"4294967295/4294967294", "cannot be kept exact"},
  };
  for (const auto& [text, problem] : refused) {
    EXPECT_EQ(parseFrameRate(text), std::nullopt) << text;
    EXPECT_NE(frameRateProblem(text).find(problem), std::string::npos)
        << text << ": " << frameRateProblem(text);
  }
  EXPECT_EQ(frameRateText({30000, 1001}), "30000/1001");
  EXPECT_EQ(frameRateText({25, 1}), "25");
}

TEST(Options, ParsesSecondsAndExtensions) {
  EXPECT_EQ(parseSeconds("1.5"), 1.5);
  EXPECT_EQ(parseSeconds("0"), 0.0);
  // "1e3" would be 1000, inside the range, but exponents are not accepted; 3601 is one past the
  // limit.
  for (const char* bad : {"", "-1", "1e3", "inf", "nan", "3601", "2s"}) {
    EXPECT_EQ(parseSeconds(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(videoFormatForPath("clip.MP4"), VideoFormat::Mp4);
  EXPECT_EQ(videoFormatForPath("a/b.webm"), VideoFormat::WebM);
  EXPECT_EQ(videoFormatForPath("x.apng"), VideoFormat::Apng);
  EXPECT_EQ(videoFormatForPath("x.avi"), std::nullopt);
  // Without a dot the text is a bare name, not an extension.
  EXPECT_EQ(videoFormatForPath("mp4"), std::nullopt);
}

// Matches the whole names string, so an option with two spellings is looked up by both, joined by
// the comma. The result refers into the list from commandLineOptions(), which has to outlive the
// call.
const CommandOption& optionNamed(const std::string& names) {
  for (const CommandOption& described : commandLineOptions()) {
    if (described.names == names) return described;
  }
  throw std::logic_error("no option " + names);
}

// Each reader parses its text once, into the request, or refuses it with the message CLI11 puts
// after the option's name.
TEST(Options, ReadersStoreWhatTheyTakeAndSayWhyTheyRefuse) {
  CommandLine line;
  const struct {
    const char* option;
    const char* text;
    const char* refusal;  // empty when the text is taken
  } cases[] = {
      {"--corner", "BR", ""},
      {"--corner", "middle",
       "unknown corner 'middle'; use top-left, top-right, bottom-left or bottom-right"},
      {"--region", "1,2,3,4", ""},
      {"--region", "1,2,3", "expected X,Y,W,H with X, Y >= 0 and W, H >= 1, not '1,2,3'"},
      {"--border", "7", ""},
      {"--border", "0", "expected a whole number from 1 to 65535, not '0'"},
      {"--border-colour,--border-color", "#ff8000", ""},
      {"--border-colour,--border-color", "fff",
       "expected a colour as six hex digits RRGGBB, not 'fff'"},
      {"--frames", "100001", "expected a whole number from 2 to 100000, not '100001'"},
      {"--at", "0.25", ""},
      {"--at", "1", ""},
      {"--at", "2", "expected a progress from 0 to 1, not '2'"},
      {"--steps", "9", ""},
      {"--cell-width", "7", "expected a whole number from 8 to 4096, not '7'"},
      {"--size", "64x32", ""},
      {"--size", "15x100", "expected WIDTHxHEIGHT, each from 16 to 4096, not '15x100'"},
      {"--threads", "3", ""},
      {"--video", "clip.WebM", ""},
      {"--video", "clip.avi",
       "expected a file name ending in .mp4, .webm, .mkv, .gif, .webp or .apng, not 'clip.avi'"},
      {"--fps", "30000/1001", ""},
      {"--fps", "0", "expected frames a second from 1 to 240, not '0'"},
      {"--duration", "1.5", ""},
      {"--hold", "3601", "expected seconds from 0 to 3600, not '3601'"},
  };
  for (const auto& c : cases) {
    // read returns the refusal, empty on success, and stores into line as a side effect that the
    // checks below rely on.
    EXPECT_EQ(optionNamed(c.option).read(c.text, line), c.refusal) << c.option << " " << c.text;
  }
  const RunRequest& request = line.request;
  // "BR" is bottom right, so Y0 is the bottom edge here.
  EXPECT_EQ(request.effect.corner, CornerX1Y0);
  ASSERT_TRUE(request.effect.region.has_value());
  EXPECT_EQ(request.effect.region->height, 4);
  // The refused "0" came after "7", so this also shows that a refusal does not reset an earlier
  // value.
  EXPECT_EQ(request.effect.borderWidth, 7u);
  EXPECT_EQ(request.effect.borderColour, 0xFF8000u);
  EXPECT_EQ(request.outputs.frames, 0);  // the refused value left it alone
  // Repeated --at values are appended in order, and the refused "2" adds nothing.
  EXPECT_EQ(request.outputs.at, (std::vector<double>{0.25, 1}));
  EXPECT_EQ(request.outputs.steps, 9);
  EXPECT_EQ(request.cellWidth, 0);
  EXPECT_EQ(request.builtinSize, (std::pair{64, 32}));
  EXPECT_EQ(request.threads, 3);
  // "clip.avi" was refused after this name was taken, so both the format and the file must still
  // be those of "clip.WebM".
  EXPECT_EQ(line.video.format, VideoFormat::WebM);
  EXPECT_EQ(line.video.file, "clip.WebM");
  EXPECT_EQ(line.video.rate, (FrameRate{30000, 1001}));
  EXPECT_EQ(line.video.durationSeconds, 1.5);
  EXPECT_EQ(line.video.holdSeconds, 0.0);

  // The video's options reach the request only with --video itself.
  EXPECT_FALSE(finishedRequest(line, [](const std::string&) { return false; }).video);
  // The callback tells which options were given. The same line is passed both times, so the answer
  // for --video alone decides whether its settings are carried over.
  const RunRequest withVideo =
      finishedRequest(line, [](const std::string& name) { return name == "--video"; });
  ASSERT_TRUE(withVideo.video.has_value());
  EXPECT_EQ(withVideo.video->rate, (FrameRate{30000, 1001}));
}

}  // namespace
}  // namespace ds::preview
