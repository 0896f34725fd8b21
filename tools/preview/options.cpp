/*
 * Turns the words of the command line into a checked RunRequest. A single table describes the
 * options; each entry that takes a value has a reader that parses one text, stores the result in a
 * CommandLine and returns an empty string, or returns the refusal to show. Rules that involve
 * several options wait for finishedRequest(), which runs after parsing and throws ToolError. Frame
 * rates take the longest path: they are read as digits and reduced as whole numbers, so that no
 * rounding enters them.
 */
#include "tools/preview/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

#include "tools/preview/builtin_pictures.h"
#include "tools/preview/contact_sheet.h"
#include "tools/preview/frame_pipeline.h"
#include "tools/preview/output_plan.h"
#include "tools/preview/tool_error.h"
#include "tools/preview/video_file.h"

namespace ds::preview {
namespace {

// The whole text has to be the number: from_chars() takes no leading space or plus sign, and the
// test of `stop` refuses "12px". Empty text and a number too large for an int are errors too. A
// minus sign is read, so callers check the range themselves.
bool parseWhole(std::string_view text, int& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

// Decimal digits without leading zeros ("" for zero).
std::string_view withoutLeadingZeros(std::string_view digits) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

// True for empty text as well, so callers that need a digit test for emptiness first. The cast
// matters because isdigit() is undefined for a negative char, which a byte of a non-ASCII name can
// be.
bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// Digits without leading zeros as a number, when they fit in 64 bits.
std::optional<uint64_t> digitsValue(std::string_view digits) {
  uint64_t value = 0;
  // withoutLeadingZeros() leaves nothing of a zero, and from_chars() would report empty text as an
  // error.
  if (digits.empty()) return value;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Divides the decimal digits by `divisor` in place when it divides them exactly.
bool divideExactly(std::string& digits, int divisor) {
  // Long division, digit by digit, so the length of the number does not matter. "25" by 5 goes 2 /
  // 5 = 0 remainder 2, then 25 / 5 = 5, giving "05" and so "5". "97" by 2 ends with remainder 1,
  // and `digits` stays as it was, which lets the caller loop until the first refusal.
  std::string quotient;
  int remainder = 0;
  for (const char c : digits) {
    remainder = remainder * 10 + (c - '0');
    quotient += static_cast<char>('0' + remainder / divisor);
    remainder %= divisor;
  }
  if (remainder != 0) return false;
  digits = withoutLeadingZeros(quotient);
  return true;
}

// With both members empty the text did not have the form of a rate at all; readFrameRate() then
// fills in the general message. The more precise refusals set `problem` themselves.
struct RateReading {
  std::optional<FrameRate> rate;
  std::string problem;  // why there is none
};

constexpr int MaxRateTerm = std::numeric_limits<int>::max();

RateReading refusedRate(std::string problem) { return {std::nullopt, std::move(problem)}; }

// The readers pass the text as it was typed, not the stripped digits they work on, so that the
// message quotes what the person wrote.
RateReading outOfRange(std::string_view text) {
  return refusedRate("expected frames a second from 1 to " +
                     std::to_string(static_cast<int>(MaxFramesPerSecond)) + ", not " +
                     quotedName(std::string(text)));
}

RateReading inexact(std::string_view text) {
  return refusedRate(quotedName(std::string(text)) +
                     " cannot be kept exact: as a reduced fraction its terms pass " +
                     std::to_string(MaxRateTerm) + "; give fewer decimals or a fraction N/D");
}

// Numerator and denominator reduced, checked against the range and the terms' limit.
RateReading reducedRate(std::string_view text, uint64_t numerator, uint64_t denominator) {
  // The denominator must not be zero; both callers see to that. Comparing the quotient and then
  // the remainder avoids multiplying the limit by a denominator that may fill 64 bits. A numerator
  // below the denominator is a rate under 1, and a quotient equal to the limit with something left
  // over is just above it.
  const auto maxRate = static_cast<uint64_t>(MaxFramesPerSecond);
  if (numerator < denominator || numerator / denominator > maxRate ||
      (numerator / denominator == maxRate && numerator % denominator != 0)) {
    return outOfRange(text);
  }
  // The terms are measured against the int limit only after reduction, so 50/2 is kept as 25/1 and
  // a fraction with large terms still passes when they share enough factors.
  const uint64_t divisor = std::gcd(numerator, denominator);
  numerator /= divisor;
  denominator /= divisor;
  if (numerator > MaxRateTerm || denominator > MaxRateTerm) return inexact(text);
  return {FrameRate{static_cast<int>(numerator), static_cast<int>(denominator)}, {}};
}

// "N/D" of whole numbers of any length, reduced exactly.
RateReading readFraction(std::string_view text, size_t slash) {
  std::string_view top = text.substr(0, slash), bottom = text.substr(slash + 1);
  // A second slash ends up in `bottom` and fails the digit test here, as does a sign or a decimal
  // point. The empty reading asks for the general message.
  if (top.empty() || bottom.empty() || !allDigits(top) || !allDigits(bottom)) return {};
  top = withoutLeadingZeros(top);
  bottom = withoutLeadingZeros(bottom);
  if (bottom.empty()) return outOfRange(text);  // N/0
  // Common tens first, so that 30000000000000000000/1001000000000000000 still reads.
  while (!top.empty() && top.back() == '0' && bottom.back() == '0') {
    // `bottom` cannot run empty: its leading zeros are gone, so its first digit is not 0 and stops
    // the loop at the latest. `top` can be empty from the start, when the numerator is zero, which
    // is why the loop tests it; reducedRate() then refuses the zero as below 1.
    top.remove_suffix(1);
    bottom.remove_suffix(1);
  }
  const std::optional<uint64_t> numerator = digitsValue(top), denominator = digitsValue(bottom);
  if (!numerator || !denominator) {
    // One term beyond 64 bits and not the other is far outside the range; both, too long to
    // reduce.
    return numerator || denominator ? outOfRange(text) : inexact(text);
  }
  return reducedRate(text, *numerator, *denominator);
}

// "29.97", "29.970000", "100.000001": the decimal exactly, as a reduced fraction.
RateReading readDecimal(std::string_view text) {
  const size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view decimals = point == std::string_view::npos ? "" : text.substr(point + 1);
  // One side of the point may be empty, so "25." reads as 25, while "." alone has no digits and is
  // refused. ".5" has the right form and is refused further down as out of range.
  if ((whole.empty() && decimals.empty()) || !allDigits(whole) || !allDigits(decimals)) return {};
  whole = withoutLeadingZeros(whole);
  while (!decimals.empty() && decimals.back() == '0') decimals.remove_suffix(1);
  // Counted after the leading zeros are dropped, so "0025" passes. Three digits are certain to fit
  // in 64 bits, which is what allows the result of digitsValue() to be dereferenced without a
  // test.
  if (whole.size() > 3) return outOfRange(text);
  const uint64_t wholeValue = *digitsValue(whole);
  // Trailing zeros are gone by now, so decimals that remain after the highest whole rate really
  // put it above the limit; the same rate written with ".000" is accepted.
  if (wholeValue == 0 || wholeValue > MaxFramesPerSecond ||
      (wholeValue == MaxFramesPerSecond && !decimals.empty())) {
    return outOfRange(text);
  }
  // decimals / 10^k: every 2 and 5 that divides both goes, and the denominator 2^a 5^b is
  // left. The last digit is not 0, so a or b stays k: past 30 digits it is past 2^31 anyway.
  if (decimals.size() > 30) return inexact(text);
  // For 23.976 the decimals are 976 over 10^3. Three divisions by 2 give 122 and use up the twos;
  // 122 is not divisible by 5, so the denominator stays 5^3 = 125. The rate is (23 * 125 + 122) /
  // 125 = 2997/125. For 29.97 nothing divides 97, which leaves 2997/100.
  std::string numerator(decimals);
  int twos = static_cast<int>(decimals.size()), fives = twos;
  while (twos > 0 && divideExactly(numerator, 2)) --twos;
  while (fives > 0 && divideExactly(numerator, 5)) --fives;
  uint64_t denominator = 1;
  for (int i = 0; i < twos; ++i) denominator *= 2;
  for (int i = 0; i < fives; ++i) denominator *= 5;
  if (denominator > MaxRateTerm) return inexact(text);
  // Below the denominator, so it fits.
  const uint64_t fraction = *digitsValue(numerator);
  // The whole part has at most three digits and the denominator has passed the MaxRateTerm test,
  // so the product fits in 64 bits. The sum may still pass the term limit, which reducedRate()
  // checks.
  return reducedRate(text, wholeValue * denominator + fraction, denominator);
}

RateReading readFrameRate(std::string_view text) {
  const size_t slash = text.find('/');
  RateReading reading =
      slash == std::string_view::npos ? readDecimal(text) : readFraction(text, slash);
  // Only a text of the wrong form arrives here without a problem of its own; a rate that is out of
  // range or cannot be kept exact keeps its more precise message.
  if (!reading.rate && reading.problem.empty()) {
    reading.problem =
        "expected frames a second as a decimal number (25, 29.97) or a fraction "
        "N/D (30000/1001), not " +
        quotedName(std::string(text));
  }
  return reading;
}

// A reader that stores what `parse` reads into the field `target` picks, or refuses the text
// with it quoted between `before` and `after`.
template <class Value, class Parse, class Target>
std::function<std::string(const std::string&, CommandLine&)> reader(Parse parse, Target target,
                                                                    std::string before,
                                                                    std::string after = "") {
  // Everything is captured by value because the returned function lives on in the option table,
  // long after the arguments of this call are gone.
  return [parse, target, before, after](const std::string& text, CommandLine& line) {
    const std::optional<Value> value = parse(text);
    if (!value) return before + quotedName(text) + after;
    // `target` has to return a reference, hence the `-> auto&` on the lambdas handed in; a plain
    // return type would be deduced as a copy, and the value would not reach `line`. A refused text
    // returns before this point and leaves the field as it was.
    target(line) = *value;
    return std::string();
  };
}

// A whole number from `min` to `max`, refused with what was wanted.
template <class Target>
std::function<std::string(const std::string&, CommandLine&)> wholeNumber(int min, int max,
                                                                         Target target) {
  return reader<int>(
      [min, max](std::string_view text) {
        int value = 0;
        // A number outside the range and a text that is no number get the same refusal, which
        // names both limits.
        return parseWhole(text, value) && value >= min && value <= max ? std::optional(value)
                                                                       : std::nullopt;
      },
      target,
      "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
          ", not ");
}

std::string secondsRefusal() {
  return "expected seconds from 0 to " + std::to_string(static_cast<int>(MaxVideoSeconds)) +
         ", not ";
}

std::string cornerHelp() {
  std::string names, shortNames, memoryNames;
  for (const CornerName& corner : CornerNames) {
    // Chosen once a round, before `names` grows, so the three lists get their commas at the same
    // places.
    const std::string separator = names.empty() ? "" : ", ";
    names += separator + corner.name;
    shortNames += separator + corner.shortName;
    memoryNames += separator + corner.memoryName;
  }
  return "the corner the stretched picture shares with the frame: " + names + " (or " + shortNames +
         ", or by the bit's name in the frame's memory order, whose first row is "
         "the picture's bottom: " +
         memoryNames + ")";
}

// The order of the entries counts: declareOptions() in main.cpp walks them once and remembers
// --video when it meets it, so every entry with needsVideo has to come after that one.
std::vector<CommandOption> makeOptions() {
  using Kind = CommandOption::Kind;
  using Line = CommandLine;
  return {
      {.kind = Kind::Pictures,
       .names = "pictures",
       .valueName = "A B",
       .help = "A and B: picture files (PNG, JPEG, BMP, ...) of one size; without them two "
               "built-in pictures are used",
       .read =
           [](const std::string& text, Line& line) {
             // Values arrive one at a time, so a wrong number of pictures cannot be seen here;
             // finishedRequest() counts them.
             line.request.pictures.push_back(text);
             return std::string();
           }},
      {.names = "-o,--output",
       .valueName = "FOLDER",
       .help = "folder for the results, created if missing",
       .shownDefault = RunRequest{}.outputFolder,
       .read =
           [](const std::string& text, Line& line) {
             line.request.outputFolder = text;
             return std::string();
           }},
      {.names = "--corner",
       .valueName = "NAME",
       .help = cornerHelp(),
       .shownDefault = cornerName(EffectSettings{}.corner),
       .read = reader<uint32_t>(
           parseCorner, [](Line & line) -> auto& { return line.request.effect.corner; },
           "unknown corner ", "; use top-left, top-right, bottom-left or bottom-right")},
      {.kind = Kind::Flag,
       .names = "--reverse",
       .help = "A shrinks into the corner and uncovers B, instead of B growing out of it",
       .flag = [](Line& line) -> bool& { return line.request.effect.reverse; }},
      {.names = "--region",
       .valueName = "X,Y,W,H",
       .help = "the part of the frame the transition covers, from the picture's top-left "
               "corner; default the whole frame",
       .read = reader<PictureRegion>(
           parseRegion, [](Line & line) -> auto& { return line.request.effect.region; },
           "expected X,Y,W,H with X, Y >= 0 and W, H >= 1, not ")},
      {.names = "--border",
       .valueName = "WIDTH",
       .help = "a border this many pixels wide along the stretched picture's "
               "inner edges, drawn by the host compositor",
       .read = wholeNumber(
           1, MaxBorderWidth,
           [](Line & line) -> auto& { return line.request.effect.borderWidth; })},
      {.names = "--border-colour,--border-color",
       .valueName = "RRGGBB",
       .help = "the border's colour (default ffffff)",
       .read = reader<uint32_t>(
           parseColour, [](Line & line) -> auto& { return line.request.effect.borderColour; },
           "expected a colour as six hex digits RRGGBB, not ")},
      {.kind = Kind::Flag,
       .names = "--soft",
       .help = "blend the border into the pictures with a ramp (needs --border)",
       .flag = [](Line& line) -> bool& { return line.request.effect.soft; }},
      {.names = "--frames",
       .valueName = "N",
       .help = "write N numbered frames, frame-0000.png ..., from progress 0 to 1",
       .read = wholeNumber(
           MinFrames, MaxFrames, [](Line & line) -> auto& { return line.request.outputs.frames; })},
      {.kind = Kind::Repeated,
       .names = "--at",
       .valueName = "P",
       .help = "write the one frame at progress P, frame-at-P.png; one value per --at, "
               "repeat it for more",
       .read =
           [](const std::string& text, Line& line) {
             // Written out instead of using reader(), which assigns to one field: each --at adds
             // to the list, in the order given.
             const std::optional<double> progress = parseProgress(text);
             if (!progress) return "expected a progress from 0 to 1, not " + quotedName(text);
             line.request.outputs.at.push_back(*progress);
             return std::string();
           }},
      {.kind = Kind::Flag,
       .names = "--sheet",
       .help = "write contact-sheet.png, the steps side by side (the default output)",
       .flag = [](Line& line) -> bool& { return line.request.outputs.sheet; }},
      {.kind = Kind::Flag,
       .names = "--grid",
       .help = "write contact-sheet-grid.png: a row for each corner and direction",
       .flag = [](Line& line) -> bool& { return line.request.outputs.grid; }},
      {.names = "--steps",
       .valueName = "N",
       .help = "columns of a contact sheet",
       .shownDefault = std::to_string(DefaultSheetSteps),
       .read = wholeNumber(
           MinSheetSteps, MaxSheetSteps,
           [](Line & line) -> auto& { return line.request.outputs.steps; })},
      {.names = "--cell-width",
       .valueName = "PIXELS",
       .help = "width of a contact-sheet cell, smaller or larger than the frame (default "
               "the frame's, at most " +
               std::to_string(DefaultMaxCellWidth) + ")",
       .read = wholeNumber(
           MinCellWidth, MaxCellWidth,
           [](Line & line) -> auto& { return line.request.cellWidth; })},
      {.kind = Kind::Flag,
       .names = "--fit",
       .help = "fit B into A's size, keeping its proportions, when the sizes differ",
       .flag = [](Line& line) -> bool& { return line.request.fit; }},
      {.names = "--size",
       .valueName = "WxH",
       .help = "size of the built-in pictures",
       .shownDefault =
           std::to_string(DefaultBuiltinWidth) + "x" + std::to_string(DefaultBuiltinHeight),
       .read = reader<std::pair<int, int>>(
           parsePictureSize, [](Line & line) -> auto& { return line.request.builtinSize; },
           "expected WIDTHxHEIGHT, each from " + std::to_string(MinBuiltinSide) + " to " +
               std::to_string(MaxBuiltinSide) + ", not ")},
      {.names = "--threads",
       .valueName = "N",
       .help = "threads that render and compress (default the machine's cores, " +
               std::to_string(defaultThreadCount()) +
               " here, fewer when the memory available would not hold them); the files "
               "are the same whatever the number (.mp4 and .webm encoders always use " +
               std::to_string(VideoEncoderThreads) + " threads of their own)",
       .read = wholeNumber(
           1, MaxThreads, [](Line & line) -> auto& { return line.request.threads; })},
      {.names = "--video",
       .valueName = "FILE",
       .help = "write the transition as one video or animated picture, the format from the "
               "name: .mp4 (H.264), .webm (VP9), .mkv (lossless FFV1), .gif, .webp or .apng; "
               "--frames N then gives its length in frames instead of PNG files",
       .read =
           [](const std::string& text, Line& line) {
             // File name and format are stored together, so a refused name changes neither. They
             // go into line.video, which finishedRequest() copies into the request only when
             // --video was given.
             const std::optional<VideoFormat> format = videoFormatForPath(text);
             if (!format) {
               return "expected a file name ending in " + std::string(VideoExtensions) + ", not " +
                      quotedName(text);
             }
             line.video.file = text;
             line.video.format = *format;
             return std::string();
           }},
      {.names = "--fps",
       .valueName = "RATE",
       .help = "frames a second of the --video, kept exact: 25, 29.97 or 30000/1001 (a .gif "
               "at most 50)",
       .shownDefault = frameRateText(VideoOutput{}.rate),
       .needsVideo = true,
       .read =
           [](const std::string& text, Line& line) {
             // Unlike the texts of reader(), the refusal depends on what is wrong with the rate,
             // so it comes from the reading itself. It is empty when the rate was read, which
             // means accepted.
             const RateReading reading = readFrameRate(text);
             if (reading.rate) line.video.rate = *reading.rate;
             return reading.problem;
           }},
      {.names = "--duration",
       .valueName = "SECONDS",
       .help = "length of the --video's transition, to the nearest frame (default " +
               std::to_string(static_cast<int>(DefaultTransitionSeconds)) + " seconds)",
       .needsVideo = true,
       .read = reader<double>(
           parseSeconds, [](Line & line) -> auto& { return line.video.durationSeconds; },
           secondsRefusal())},
      {.names = "--hold",
       .valueName = "SECONDS",
       .help = "seconds of still A before the --video's transition and of still B after; "
               "the two to the nearest frame, an odd one more to B",
       .shownDefault = "0",
       .needsVideo = true,
       .read = reader<double>(
           parseSeconds, [](Line & line) -> auto& { return line.video.holdSeconds; },
           secondsRefusal())},
      {.kind = Kind::Flag,
       .names = "--force",
       .help = "replace files that already exist",
       .flag = [](Line& line) -> bool& { return line.request.replaceExisting; }},
      {.kind = Kind::Flag,
       .names = "--describe",
       .help = "print the effect's group, name and description as the module reports them, "
               "and what the description means",
       .flag = [](Line& line) -> bool& { return line.describe; }},
  };
}

}  // namespace

std::optional<PictureRegion> parseRegion(std::string_view text) {
  int values[4];
  for (int i = 0; i < 4; ++i) {
    const size_t comma = text.find(',');
    // The first three numbers must be followed by a comma and the fourth must not. "1,2,3" fails
    // at the third number, which has no comma after it, and "1,2,3,4,5" at the fourth, which has
    // one.
    if ((i < 3) != (comma != std::string_view::npos)) return std::nullopt;
    if (!parseWhole(text.substr(0, comma), values[i])) return std::nullopt;
    text = i < 3 ? text.substr(comma + 1) : std::string_view();
  }
  const PictureRegion region{values[0], values[1], values[2], values[3]};
  // parseWhole() lets negative numbers through, so they are refused here. Whether the region lies
  // inside the frame is not tested, as this function sees no picture size.
  if (region.x < 0 || region.y < 0 || region.width < 1 || region.height < 1) return std::nullopt;
  return region;
}

std::optional<std::pair<int, int>> parsePictureSize(std::string_view text) {
  const size_t cross = text.find_first_of("xX");
  int width = 0, height = 0;
  // The split is at the first x, so in "640x360x2" the height would be "360x2", which parseWhole()
  // refuses. The search result is tested first because adding 1 to npos would wrap round to 0.
  if (cross == std::string_view::npos || !parseWhole(text.substr(0, cross), width) ||
      !parseWhole(text.substr(cross + 1), height)) {
    return std::nullopt;
  }
  const auto fits = [](int side) { return side >= MinBuiltinSide && side <= MaxBuiltinSide; };
  if (!fits(width) || !fits(height)) return std::nullopt;
  return std::pair{width, height};
}

std::optional<double> parseProgress(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The range test is written as a negation for the sake of "nan", which from_chars() reads: every
  // comparison with it is false, so the negated test refuses it. Exponents are accepted, and
  // "1e-1" is 0.1.
  if (error != std::errc() || stop != end || !(value >= 0.0 && value <= 1.0)) return std::nullopt;
  return value;
}

std::optional<uint32_t> parseColour(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Counted without the optional '#', so "#ff8000" and "ff8000" both give 0xff8000 and the short
  // form "fff" is refused. In "0xff80", also six characters, from_chars() stops at the x, as it
  // takes no prefix.
  if (text.size() != 6) return std::nullopt;
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<FrameRate> parseFrameRate(std::string_view text) { return readFrameRate(text).rate; }

// Reads the text afresh by the same path as parseFrameRate(), so the problem is empty exactly when
// that function returns a rate.
std::string frameRateProblem(std::string_view text) { return readFrameRate(text).problem; }

std::optional<double> parseSeconds(std::string_view text) {
  double seconds = 0;
  const auto end =
      std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
  // The fixed format knows no exponent, so "1e3" stops at the e and is refused for the characters
  // left over. "inf" and "nan" are still read as numbers, and isfinite() turns them away.
  if (text.empty() || end.ec != std::errc() || end.ptr != text.data() + text.size() ||
      !std::isfinite(seconds) || seconds < 0 || seconds > MaxVideoSeconds) {
    return std::nullopt;
  }
  return seconds;
}

// Sets the value that the help shows as the default of --steps, so that a run without the option
// uses the number printed there.
CommandLine::CommandLine() { request.outputs.steps = DefaultSheetSteps; }

const std::vector<CommandOption>& commandLineOptions() {
  // Built on the first call and kept for the rest of the program. declareOptions() in main.cpp
  // captures references to the readers inside the list, so a list returned by value would leave
  // them dangling when CLI11 calls them.
  static const std::vector<CommandOption> options = makeOptions();
  return options;
}

// `given` tells whether an option was typed, which a value cannot show when it equals the default.
// The checks run from top to bottom and the first that fails ends the run with the usage status,
// so a command line with several mistakes reports one of them.
RunRequest finishedRequest(const CommandLine& line,
                           const std::function<bool(const std::string& name)>& given) {
  RunRequest request = line.request;
  if (!request.pictures.empty() && request.pictures.size() != 2) {
    const size_t count = request.pictures.size();
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on " " + a string.
    std::string message = "give two pictures, A and B, or none for the built-in ones (given ";
    message += count == 1 ? std::string("one") : std::to_string(count);
    message += ':';
    for (const std::string& picture : request.pictures) {
      message += ' ';
      message += quotedName(picture);
    }
    // A second value after --at lands among the pictures.
    if (given("--at")) message += "; --at takes one value, repeat it for more";
    throw ToolError(ExitUsage, message + ")");
  }
  if (request.outputFolder.empty()) {
    throw ToolError(ExitUsage, "-o: expected a folder name, not an empty one (see --help)");
  }
  // --border accepts widths from 1 upwards, so a width of 0 means that the option was not used.
  if (request.effect.borderWidth == 0) {
    for (const char* option : {"--border-colour", "--soft"}) {
      if (given(option)) {
        throw ToolError(ExitUsage, std::string(option) +
                                       " needs --border WIDTH: it sets how the border is drawn "
                                       "(see --help)");
      }
    }
  }
  if (!request.pictures.empty() && given("--size")) {
    throw ToolError(ExitUsage, "--size applies to the built-in pictures only");
  }
  if (given("--video")) {
    request.video = line.video;
    OutputRequest outputs = request.outputs;
    // Set on a copy, which serves only to ask planOutputs() what would go into the folder. An
    // empty plan means the video is the sole output. The folder has a default, so only one that
    // was typed is worth refusing.
    outputs.video = true;
    // Silently ignoring the folder would leave the person looking for files in it.
    if (given("--output") && planOutputs(outputs).empty()) {
      throw ToolError(ExitUsage,
                      std::string("-o: a --video alone writes nothing into a folder") +
                          (given("--frames") ? " (with --video, --frames is its length, not PNG "
                                               "files)"
                                             : "") +
                          "; put the folder in the video's name (--video FOLDER/FILE), or ask "
                          "for --sheet, --grid or --at as well");
    }
  }
  return request;
}

}  // namespace ds::preview
