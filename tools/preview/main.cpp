// diagonal-stretch-preview: renders the Diagonal-Stretch transition between two pictures into
// PNG frames and contact sheets, through the effect's own render entry. This file reads the
// command line and hands it to runPreview(); everything else lives in the ds_preview library.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <csignal>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "interface/effect_info.h"
#include "interface/exports.h"
#include "tools/preview/contact_sheet.h"
#include "tools/preview/frame_pipeline.h"
#include "tools/preview/interruption.h"
#include "tools/preview/preview_run.h"
#include "tools/preview/tool_error.h"
#include "tools/preview/video_file.h"

using namespace ds::preview;

namespace {

constexpr const char* ToolName = "diagonal-stretch-preview";
const std::string MessagePrefix = std::string(ToolName) + ": ";
constexpr int MinFrames = 2;
constexpr int MaxFrames = 100000;
constexpr int MinSheetSteps = 2;
constexpr int MaxSheetSteps = 64;
constexpr int MaxBorderWidth = 65535;  // far wider than any picture the tool takes
constexpr int MaxThreads = 1024;

// The effect's description exactly as the module reports it to a host.
void printDescription() {
  namespace ei = ds::effect_info;
  std::vector<char> record(300, 0);
  lmDLLGetEffInfo(record.data());
  auto field = [&record](size_t offset, int size) {
    const char* text = record.data() + offset;
    return std::string(text, strnlen(text, static_cast<size_t>(size)));
  };
  std::cout << "Group:       " << field(ei::OffsetGroupName, ei::SizeGroupName) << "\n"
            << "Name:        " << field(ei::OffsetEffectName, ei::SizeEffectName) << "\n"
            << "Description: " << field(ei::OffsetDescription, ei::SizeDescription) << "\n";
}

std::string cornerHelp() {
  std::string names, shortNames, memoryNames;
  for (const CornerName& corner : CornerNames) {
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

// A whole number from `min` to `max`, refused with what was wanted.
CLI::Validator wholeNumber(int min, int max) {
  return CLI::Validator(
      [min, max](std::string& text) {
        int value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (error == std::errc() && stop == end && value >= min && value <= max)
          return std::string();
        return "expected a whole number from " + std::to_string(min) + " to " +
               std::to_string(max) + ", not " + quotedName(text);
      },
      "");
}

// What CLI11 fills in; turned into a RunRequest once the whole line is read.
struct CommandLine {
  std::vector<std::string> pictures;
  std::string outputFolder = RunRequest{}.outputFolder;
  std::string corner = "top-left";
  bool reverse = false;
  std::string region;
  uint32_t borderWidth = 0;
  std::string borderColour;
  bool soft = false;
  int frames = 0;
  std::vector<double> at;
  bool sheet = false;
  bool grid = false;
  int steps = DefaultSheetSteps;
  int cellWidth = 0;
  bool fit = false;
  std::string size =
      std::to_string(DefaultBuiltinWidth) + "x" + std::to_string(DefaultBuiltinHeight);
  bool force = false;
  bool describe = false;
  int threads = 0;  // the machine's cores
  std::string video;
  std::string fps = "25";
  std::string duration;
  std::string hold = "0";
};

RunRequest requestFrom(const CommandLine& command) {
  RunRequest request;
  request.pictures = command.pictures;
  request.builtinSize = *parsePictureSize(command.size);  // each value was checked by the parser
  request.outputFolder = command.outputFolder;
  request.effect.corner = *parseCorner(command.corner);
  request.effect.reverse = command.reverse;
  if (!command.region.empty()) request.effect.region = *parseRegion(command.region);
  request.effect.borderWidth = command.borderWidth;
  if (!command.borderColour.empty())
    request.effect.borderColour = *parseColour(command.borderColour);
  request.effect.soft = command.soft;
  request.outputs.frames = command.frames;
  request.outputs.at = command.at;
  request.outputs.sheet = command.sheet;
  request.outputs.grid = command.grid;
  request.outputs.steps = command.steps;
  request.cellWidth = command.cellWidth;
  request.fit = command.fit;
  request.replaceExisting = command.force;
  request.showProgress = isatty(STDERR_FILENO) != 0;
  request.threads = command.threads;
  if (!command.video.empty()) {
    request.video = VideoOutput{command.video, *parseFrameRate(command.fps),
                                command.duration.empty()
                                    ? std::nullopt
                                    : std::optional<double>(*parseSeconds(command.duration)),
                                *parseSeconds(command.hold)};
  }
  return request;
}

// CLI11's help, without its "Needs: --video" after the options that need it: their
// descriptions say so, and the note would push them onto a line of their own.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    std::string text = CLI::Formatter::make_option_opts(option);
    const size_t needs = text.find(" " + get_label("Needs") + ":");
    if (needs != std::string::npos) text.erase(needs);
    return text;
  }
};

int run(int argc, char** argv) {
  CommandLine command;
  CLI::App app{
      "Renders the Diagonal-Stretch transition between an outgoing picture A and an incoming "
      "picture B, through the effect's own render entry, into PNG files.",
      ToolName};
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_version_flag("--version", std::string(ToolName) + " " + DS_PREVIEW_VERSION);
  app.add_option("pictures", command.pictures,
                 "A and B: picture files (PNG, JPEG, BMP, ...) of one size; without them two "
                 "built-in pictures are used")
      ->type_name("A B");
  app.add_option("-o,--output", command.outputFolder, "folder for the results, created if missing")
      ->type_name("FOLDER")
      ->capture_default_str();
  app.add_option("--corner", command.corner, cornerHelp())
      ->type_name("NAME")
      ->capture_default_str()
      ->check([](const std::string& text) {
        return parseCorner(text) ? std::string()
                                 : "unknown corner " + quotedName(text) +
                                       "; use top-left, top-right, bottom-left or bottom-right";
      });
  app.add_flag("--reverse", command.reverse,
               "A shrinks into the corner and uncovers B, instead of B growing out of it");
  app.add_option("--region", command.region,
                 "the part of the frame the transition covers, from the picture's top-left "
                 "corner; default the whole frame")
      ->type_name("X,Y,W,H")
      ->check([](const std::string& text) {
        return parseRegion(text)
                   ? std::string()
                   : "expected X,Y,W,H with X, Y >= 0 and W, H >= 1, not " + quotedName(text);
      });
  app.add_option("--border", command.borderWidth,
                 "a border this many pixels wide along the stretched picture's "
                 "inner edges, drawn by the host compositor")
      ->type_name("WIDTH")
      ->check(wholeNumber(1, MaxBorderWidth));
  app.add_option("--border-colour,--border-color", command.borderColour,
                 "the border's colour (default ffffff)")
      ->type_name("RRGGBB")
      ->check([](const std::string& text) {
        return parseColour(text)
                   ? std::string()
                   : "expected a colour as six hex digits RRGGBB, not " + quotedName(text);
      });
  app.add_flag("--soft", command.soft,
               "blend the border into the pictures with a ramp (needs --border)");
  app.add_option("--frames", command.frames,
                 "write N numbered frames, frame-0000.png ..., from progress 0 to 1")
      ->type_name("N")
      ->check(wholeNumber(MinFrames, MaxFrames));
  app.add_option("--at", command.at,
                 "write the one frame at progress P, frame-at-P.png; one value per --at, "
                 "repeat it for more")
      ->type_name("P")
      ->allow_extra_args(false)
      ->check([](const std::string& text) {
        return parseProgress(text) ? std::string()
                                   : "expected a progress from 0 to 1, not " + quotedName(text);
      });
  app.add_flag("--sheet", command.sheet,
               "write contact-sheet.png, the steps side by side (the default output)");
  app.add_flag("--grid", command.grid,
               "write contact-sheet-grid.png: a row for each corner and direction");
  app.add_option("--steps", command.steps, "columns of a contact sheet")
      ->type_name("N")
      ->capture_default_str()
      ->check(wholeNumber(MinSheetSteps, MaxSheetSteps));
  app.add_option("--cell-width", command.cellWidth,
                 "width of a contact-sheet cell, smaller or larger than the frame (default "
                 "the frame's, at most " +
                     std::to_string(DefaultMaxCellWidth) + ")")
      ->type_name("PIXELS")
      ->check(wholeNumber(MinCellWidth, MaxCellWidth));
  app.add_flag("--fit", command.fit,
               "fit B into A's size, keeping its proportions, when the sizes differ");
  auto* size = app.add_option("--size", command.size, "size of the built-in pictures")
                   ->type_name("WxH")
                   ->capture_default_str()
                   ->check([](const std::string& text) {
                     return parsePictureSize(text)
                                ? std::string()
                                : "expected WIDTHxHEIGHT, each from " +
                                      std::to_string(MinBuiltinSide) + " to " +
                                      std::to_string(MaxBuiltinSide) + ", not " + quotedName(text);
                   });
  app.add_option("--threads", command.threads,
                 "threads that render and compress (default the machine's cores, " +
                     std::to_string(defaultThreadCount()) +
                     " here, fewer when the memory available would not hold them); the files "
                     "are the same whatever the number (.mp4 and .webm encoders always use " +
                     std::to_string(VideoEncoderThreads) + " threads of their own)")
      ->type_name("N")
      ->check(wholeNumber(1, MaxThreads));
  auto* video =
      app.add_option("--video", command.video,
                     std::string("write the transition as one video or animated picture, the "
                                 "format from the name: .mp4 (H.264), .webm (VP9), .mkv "
                                 "(lossless FFV1), .gif, .webp or .apng; --frames N then gives "
                                 "its length in frames instead of PNG files"))
          ->type_name("FILE")
          ->check([](const std::string& text) {
            return videoFormatForPath(text)
                       ? std::string()
                       : "expected a file name ending in " + std::string(VideoExtensions) +
                             ", not " + quotedName(text);
          });
  auto seconds = [](const std::string& text) {
    return parseSeconds(text)
               ? std::string()
               : "expected seconds from 0 to " + std::to_string(static_cast<int>(MaxVideoSeconds)) +
                     ", not " + quotedName(text);
  };
  app.add_option("--fps", command.fps,
                 "frames a second of the --video, kept exact: 25, 29.97 or 30000/1001 (a .gif "
                 "at most 50)")
      ->type_name("RATE")
      ->capture_default_str()
      ->needs(video)
      ->check([](const std::string& text) { return frameRateProblem(text); });
  app.add_option("--duration", command.duration,
                 "length of the --video's transition, to the nearest frame (default " +
                     std::to_string(static_cast<int>(DefaultTransitionSeconds)) + " seconds)")
      ->type_name("SECONDS")
      ->needs(video)
      ->check(seconds);
  app.add_option("--hold", command.hold,
                 "seconds of still A before the --video's transition and of still B after; "
                 "the two to the nearest frame, an odd one more to B")
      ->type_name("SECONDS")
      ->capture_default_str()
      ->needs(video)
      ->check(seconds);
  app.add_flag("--force", command.force, "replace files that already exist");
  app.add_flag("--describe", command.describe,
               "print the effect's group, name and description as the module reports them");
  app.footer(
      "Frames are held as a Windows host holds them (bottom-up rows of BGR pixels), so each "
      "corner name means what it means in the host.\n"
      "Exit status: 0 done, 1 a file, picture or render failed, 2 the command line is wrong, "
      "128 + the signal's number when a signal stopped the run (130 for Ctrl-C, SIGINT; 129 "
      "SIGHUP; 143 SIGTERM; 153 SIGXFSZ); a stopped or failed run leaves no files. When the "
      "files are written but their paths cannot all be printed (a full disk, a reader such as "
      "head that has gone), the run says so and exits 1, its files in place.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string message = e.what();
    message = message.substr(0, message.find('\n'));
    throw ToolError(ExitUsage, message + " (see --help)");
  }

  if (command.describe) {
    printDescription();
    return 0;
  }
  if (!command.pictures.empty() && command.pictures.size() != 2) {
    std::string given;
    for (const std::string& picture : command.pictures) given += " " + quotedName(picture);
    throw ToolError(ExitUsage, "give two pictures, A and B, or none for the built-in ones (given:" +
                                   given + "; --at takes one value, repeat it for more)");
  }
  if (command.outputFolder.empty()) {
    throw ToolError(ExitUsage, "-o: expected a folder name, not an empty one (see --help)");
  }
  if (command.borderWidth == 0) {
    for (const char* option : {"--border-colour", "--soft"}) {
      if (app.count(option) > 0) {
        throw ToolError(ExitUsage, std::string(option) +
                                       " needs --border WIDTH: it sets how the border is drawn "
                                       "(see --help)");
      }
    }
  }
  if (!command.pictures.empty() && size->count() > 0) {
    throw ToolError(ExitUsage, "--size applies to the built-in pictures only");
  }
  const std::vector<std::filesystem::path> written = runPreview(requestFrom(command), std::cerr);
  // The files are in place and the folders let go of: a failure here takes nothing back.
  if (const int error = printPaths(STDOUT_FILENO, written); error != 0) {
    std::cerr << MessagePrefix << "the files were written, but their paths could not be printed: "
              << systemMessage(error) << "\n";
    return ExitFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string& prefix = MessagePrefix;
  // A reader that goes away is a failed write, reported, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  quietVideoLibraries();
  installInterruptHandlers(prefix);
  try {
    const int status = run(argc, argv);
    endWatch();
    return status;
  } catch (const ToolError& error) {
    endWatch();
    // A signal often surfaces as some other failure first (SIGXFSZ as a failed write).
    if (interruptRequested()) {
      std::cerr << prefix << interruptedMessage(interruptSignal()) << "\n";
      return ExitSignalBase + interruptSignal();
    }
    std::cerr << prefix << error.what() << "\n";
    return error.exitStatus();
  } catch (const std::bad_alloc&) {
    endWatch();
    std::cerr << prefix << "not enough memory\n";
    return ExitFailure;
  } catch (const std::exception& error) {
    endWatch();
    std::cerr << prefix << error.what() << "\n";
    return ExitFailure;
  }
}
