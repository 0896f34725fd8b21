// The tool's command line: every option's reader, its limits and its messages. Each value is
// parsed once, by its reader, straight into the request; main() hands these to CLI11, which
// puts "OPTION: " before a reader's message.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/preview/preview_render.h"
#include "tools/preview/preview_run.h"

namespace ds::preview {

inline constexpr int MinFrames = 2;
inline constexpr int MaxFrames = 100000;
inline constexpr int MinSheetSteps = 2;
inline constexpr int MaxSheetSteps = 64;
// Columns of a sheet when --steps is not given.
inline constexpr int DefaultSheetSteps = 6;
inline constexpr int MaxBorderWidth = 65535;  // far wider than any picture the tool takes
inline constexpr int MaxThreads = 1024;
// What --cell-width takes: cells narrower than this show nothing of the effect.
inline constexpr int MinCellWidth = 8;
inline constexpr int MaxCellWidth = 4096;
inline constexpr double MaxFramesPerSecond = 240;
inline constexpr double MaxVideoSeconds = 3600;

// "X,Y,W,H" with X, Y >= 0 and W, H >= 1.
std::optional<PictureRegion> parseRegion(std::string_view text);
// "WIDTHxHEIGHT" for the built-in pictures, each side from MinBuiltinSide to MaxBuiltinSide.
std::optional<std::pair<int, int>> parsePictureSize(std::string_view text);
// A decimal number from 0 to 1.
std::optional<double> parseProgress(std::string_view text);
// "RRGGBB", optionally after a '#': the value 0x00RRGGBB.
std::optional<uint32_t> parseColour(std::string_view text);
// "25", "29.97", "29.970000" or "30000/1001", kept exact as a reduced fraction of two numbers
// up to 2147483647: from 1 to MaxFramesPerSecond frames a second.
std::optional<FrameRate> parseFrameRate(std::string_view text);
// Why parseFrameRate refuses `text`, for a message after the option's name; empty when it takes
// it.
std::string frameRateProblem(std::string_view text);
// A finite decimal number of seconds from 0 to MaxVideoSeconds.
std::optional<double> parseSeconds(std::string_view text);

// What the command line asks, filled in by the readers as CLI11 meets each value.
struct CommandLine {
  CommandLine();

  RunRequest request;  // its video is set from `video` once the line is read, when --video is
  VideoOutput video;   // --video, --fps, --duration, --hold
  bool describe = false;
};

struct CommandOption {
  enum class Kind {
    Pictures,  // the positional values
    Value,     // one value
    Repeated,  // one value each time, any number of times
    Flag,
  };
  Kind kind = Kind::Value;
  const char* names = "";      // as CLI11 takes them: "-o,--output"
  const char* valueName = "";  // in --help: "NAME"
  std::string help{};
  std::string shownDefault{};  // in --help; empty for none
  bool needsVideo = false;     // refused without --video
  // Reads one value's text into the command line; answers why it refuses the text, empty when
  // it takes it. Not for flags.
  std::function<std::string(const std::string& text, CommandLine& line)> read{};
  // The setting a flag turns on.
  bool& (*flag)(CommandLine& line) = nullptr;
};

// Every option, in the order --help lists them.
const std::vector<CommandOption>& commandLineOptions();

// The checks that concern several options, once the whole line is read; `given` says whether an
// option was on the line, by its first name. Throws ToolError(ExitUsage). Answers the request.
RunRequest finishedRequest(const CommandLine& line,
                           const std::function<bool(const std::string& name)>& given);

}  // namespace ds::preview
