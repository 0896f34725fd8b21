// diagonal-stretch-preview: renders the Diagonal-Stretch transition between two pictures into
// PNG frames and contact sheets, through the effect's own render entry.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "interface/effect_info.h"
#include "interface/exports.h"
#include "tools/preview/contact_sheet.h"
#include "tools/preview/frame_image.h"
#include "tools/preview/image_files.h"
#include "tools/preview/pictures.h"
#include "tools/preview/preview_render.h"
#include "tools/preview/tool_error.h"

namespace fs = std::filesystem;
using namespace ds::preview;

namespace {

constexpr const char* ToolName = "diagonal-stretch-preview";

volatile std::sig_atomic_t interruptRequested = 0;
extern "C" void onInterrupt(int) { interruptRequested = 1; }

struct CommandLine {
  std::vector<std::string> pictures;
  std::string outputFolder = "preview";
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
  int steps = 6;
  int cellWidth = 0;
  bool fit = false;
  std::string size = "240x180";
  bool force = false;
  bool describe = false;
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }
std::string sizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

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

// Redrawn in place on standard error, and only when that is a terminal: logs and pipes get
// nothing but the error lines.
class ProgressBar {
 public:
  explicit ProgressBar(int total) : total_(total), shown_(total > 1 && isatty(STDERR_FILENO)) {}
  ~ProgressBar() { clear(); }

  void advance() {
    ++done_;
    if (!shown_) return;
    constexpr int Width = 30;
    const int filled = done_ * Width / total_;
    std::fprintf(stderr, "\rrendering [%.*s%*s] %d/%d", filled, "##############################",
                 Width - filled, "", done_, total_);
    std::fflush(stderr);
  }

  void clear() {
    if (shown_ && done_ > 0) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  int total_;
  int done_ = 0;
  bool shown_;
};

struct Inputs {
  Frame a, b;
};

Inputs loadInputs(const CommandLine& command) {
  Image a, b;
  if (command.pictures.empty()) {
    const auto [width, height] = *parsePictureSize(command.size);  // checked by the parser
    a = drawBuiltinPicture(BuiltinPicture::A, width, height);
    b = drawBuiltinPicture(BuiltinPicture::B, width, height);
  } else {
    a = loadImage(command.pictures[0]);
    b = loadImage(command.pictures[1]);
    if (a.width != b.width || a.height != b.height) {
      if (!command.fit) {
        throw ToolError(ExitFailure, "the pictures differ in size: " + quoted(command.pictures[0]) +
                                         " is " + sizeText(a.width, a.height) + ", " +
                                         quoted(command.pictures[1]) + " is " +
                                         sizeText(b.width, b.height) +
                                         " (use --fit to fit B into A's size)");
      }
      b = fitImage(b, a.width, a.height);
    }
  }
  return {Frame::fromImage(a), Frame::fromImage(b)};
}

EffectSettings settingsFrom(const CommandLine& command, int width, int height) {
  EffectSettings settings;
  settings.corner = *parseCorner(command.corner);  // checked by the parser
  settings.reverse = command.reverse;
  if (!command.region.empty()) {
    const PictureRegion region = *parseRegion(command.region);
    if (int64_t{region.x} + region.width > width || int64_t{region.y} + region.height > height) {
      throw ToolError(ExitUsage, "--region " + command.region + " reaches outside the " +
                                     sizeText(width, height) + " pictures");
    }
    settings.region = region;
  }
  settings.borderWidth = command.borderWidth;
  if (!command.borderColour.empty()) settings.borderColour = *parseColour(command.borderColour);
  settings.soft = command.soft;
  return settings;
}

// One file of the run and what goes into it.
struct Output {
  enum class Kind { Frame, Sheet, Grid };
  Kind kind;
  std::string fileName;
  float progress = 0.0f;
};

std::vector<Output> planOutputs(const CommandLine& command) {
  std::vector<Output> outputs;
  if (command.frames > 0) {
    // Zero-padded to one width so that the names sort in order.
    const size_t digits = std::max<size_t>(4, std::to_string(command.frames - 1).size());
    const std::vector<float> steps = evenProgressSteps(command.frames);
    for (int i = 0; i < command.frames; ++i) {
      const std::string number = std::to_string(i);
      const std::string name =
          "frame-" + std::string(digits - number.size(), '0') + number + ".png";
      outputs.push_back({Output::Kind::Frame, name, steps[static_cast<size_t>(i)]});
    }
  }
  std::set<std::string> atNames;
  for (const double progress : command.at) {
    const std::string name = "frame-at-" + progressLabel(progress, 6) + ".png";
    if (atNames.insert(name).second) {
      outputs.push_back({Output::Kind::Frame, name, static_cast<float>(progress)});
    }
  }
  const bool anyOther = command.frames > 0 || !command.at.empty() || command.grid;
  if (command.sheet || !anyOther) outputs.push_back({Output::Kind::Sheet, "contact-sheet.png"});
  if (command.grid) outputs.push_back({Output::Kind::Grid, "contact-sheet-grid.png"});
  return outputs;
}

int renderCount(const std::vector<Output>& outputs, int steps) {
  int count = 0;
  for (const Output& output : outputs) {
    count += output.kind == Output::Kind::Frame   ? 1
             : output.kind == Output::Kind::Sheet ? steps
                                                  : steps * 8;
  }
  return count;
}

// Refuses, before anything is rendered, a run that would replace a file without --force or
// write over one of its own inputs.
void checkDestinations(const CommandLine& command, const fs::path& folder,
                       const std::vector<Output>& outputs) {
  std::error_code error;
  const fs::file_status folderStatus = fs::status(folder, error);
  if (fs::exists(folderStatus) && !fs::is_directory(folderStatus)) {
    throw ToolError(ExitFailure, "cannot use " + quoted(folder.string()) +
                                     " as the output folder: it is not a folder");
  }
  if (!fs::exists(folderStatus)) return;
  for (const Output& output : outputs) {
    const fs::path target = folder / output.fileName;
    if (!fs::exists(fs::symlink_status(target, error))) continue;
    for (const std::string& picture : command.pictures) {
      if (fs::equivalent(picture, target, error)) {
        throw ToolError(ExitUsage, "refusing to write " + quoted(target.string()) +
                                       ": it is the input picture " + quoted(picture));
      }
    }
    if (!command.force) {
      throw ToolError(ExitFailure,
                      quoted(target.string()) + " already exists (use --force to replace it)");
    }
  }
}

// Creates the folder and remembers which levels were new, so that a failed run can take them
// away again.
class OutputFolder {
 public:
  explicit OutputFolder(const fs::path& folder) {
    for (fs::path level = folder; !level.empty() && !fs::exists(level);
         level = level.parent_path()) {
      created_.push_back(level);
      if (level == level.parent_path()) break;
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
      removeCreated();
      throw ToolError(ExitFailure, "cannot create the output folder " + quoted(folder.string()) +
                                       ": " + error.message());
    }
  }
  ~OutputFolder() {
    if (!kept_) removeCreated();
  }
  void keep() { kept_ = true; }

 private:
  void removeCreated() {
    std::error_code ignored;
    for (const fs::path& level : created_) fs::remove(level, ignored);  // only if empty
  }
  std::vector<fs::path> created_;  // deepest first
  bool kept_ = false;
};

class Renderer {
 public:
  Renderer(const Inputs& inputs, ProgressBar& progressBar)
      : inputs_(inputs), progressBar_(progressBar), output_(inputs.a) {}

  const Frame& render(const EffectSettings& settings, float progress) {
    if (interruptRequested) throw ToolError(ExitInterrupted, "interrupted; nothing was written");
    if (renderPreviewFrame(inputs_.a, inputs_.b, settings, progress, output_) != 1) {
      std::string message = "the effect could not render the frame at progress " +
                            progressLabel(progress) + " (it answered -1";
      if (settings.usesHostCompositor()) {
        message += "; a border goes through the host compositor, which failed or is missing";
      }
      throw ToolError(ExitFailure, message + "); nothing was written");
    }
    progressBar_.advance();
    return output_;
  }

 private:
  const Inputs& inputs_;
  ProgressBar& progressBar_;
  Frame output_;
};

std::string rowLabel(const EffectSettings& settings) {
  return cornerName(settings.corner) + (settings.reverse ? " reverse" : "");
}

Image renderSheet(Renderer& renderer, const Inputs& inputs, EffectSettings settings,
                  const CommandLine& command, bool allCorners) {
  const std::vector<float> steps = evenProgressSteps(command.steps);
  std::vector<EffectSettings> rows;
  if (allCorners) {
    for (const CornerName& corner : CornerNames) {
      for (const bool reverse : {false, true}) {
        settings.corner = corner.bit;
        settings.reverse = reverse;
        rows.push_back(settings);
      }
    }
  } else {
    rows.push_back(settings);
  }
  const Point cell = cellSizeFor(inputs.a.width(), inputs.a.height(),
                                 command.cellWidth > 0 ? command.cellWidth : DefaultMaxCellWidth);
  SheetPlan plan;
  plan.cellWidth = cell.x;
  plan.cellHeight = cell.y;
  for (const float progress : steps) plan.columnLabels.push_back(progressLabel(progress));
  for (const EffectSettings& row : rows) plan.rowLabels.push_back(rowLabel(row));
  const std::optional<SheetLayout> layout = layoutSheet(plan);
  if (!layout) {
    throw ToolError(ExitUsage, "the contact sheet would be wider or taller than " +
                                   std::to_string(MaxSheetSide) +
                                   " pixels; use fewer --steps or a smaller --cell-width");
  }
  ContactSheet sheet(plan, *layout);
  for (size_t row = 0; row < rows.size(); ++row) {
    for (size_t column = 0; column < steps.size(); ++column) {
      const Image frame = renderer.render(rows[row], steps[column]).toImage();
      sheet.place(static_cast<int>(row), static_cast<int>(column),
                  resizeImage(frame, cell.x, cell.y));
    }
  }
  return sheet.image();
}

int run(int argc, char** argv) {
  CommandLine command;
  CLI::App app{
      "Renders the Diagonal-Stretch transition between an outgoing picture A and an incoming "
      "picture B, through the effect's own render entry, into PNG files.",
      ToolName};
  app.set_version_flag("--version", std::string(ToolName) + " " + DS_PREVIEW_VERSION);
  app.add_option("pictures", command.pictures,
                 "A and B: picture files (PNG, JPEG, BMP, ...) of one size; without them two "
                 "built-in pictures are used")
      ->type_name("A B");
  app.add_option("-o,--output", command.outputFolder, "folder for the results, created if missing")
      ->type_name("FOLDER")
      ->capture_default_str();
  app.add_option("--corner", command.corner,
                 "the corner the stretched picture shares with the frame: top-left, top-right, "
                 "bottom-left, bottom-right (or tl, tr, bl, br)")
      ->type_name("NAME")
      ->capture_default_str()
      ->check([](const std::string& text) {
        return parseCorner(text) ? std::string()
                                 : "unknown corner " + quoted(text) +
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
                   : "expected X,Y,W,H with X, Y >= 0 and W, H >= 1, not " + quoted(text);
      });
  auto* border = app.add_option("--border", command.borderWidth,
                                "a border this many pixels wide along the stretched picture's "
                                "inner edges, drawn by the host compositor")
                     ->type_name("WIDTH")
                     ->check(CLI::Range(1u, 65535u));
  app.add_option("--border-colour,--border-color", command.borderColour,
                 "the border's colour (default ffffff)")
      ->type_name("RRGGBB")
      ->needs(border)
      ->check([](const std::string& text) {
        return parseColour(text)
                   ? std::string()
                   : "expected a colour as six hex digits RRGGBB, not " + quoted(text);
      });
  app.add_flag("--soft", command.soft, "blend the border into the pictures with a ramp")
      ->needs(border);
  app.add_option("--frames", command.frames,
                 "write N numbered frames, frame-0000.png ..., from progress 0 to 1")
      ->type_name("N")
      ->check(CLI::Range(2, 100000));
  app.add_option("--at", command.at, "write the one frame at progress P, frame-at-P.png")
      ->type_name("P")
      ->check([](const std::string& text) {
        return parseProgress(text) ? std::string()
                                   : "expected a progress from 0 to 1, not " + quoted(text);
      });
  app.add_flag("--sheet", command.sheet,
               "write contact-sheet.png, the steps side by side (the default output)");
  app.add_flag("--grid", command.grid,
               "write contact-sheet-grid.png: a row for each corner and direction");
  app.add_option("--steps", command.steps, "columns of a contact sheet")
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(2, 64));
  app.add_option("--cell-width", command.cellWidth,
                 "width of a contact-sheet cell (default the frame's, at most 320)")
      ->type_name("PIXELS")
      ->check(CLI::Range(8, 4096));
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
                                      std::to_string(MaxBuiltinSide) + ", not " + quoted(text);
                   });
  app.add_flag("--force", command.force, "replace files that already exist");
  app.add_flag("--describe", command.describe,
               "print the effect's group, name and description as the module reports them");
  app.footer(
      "Frames are held as a Windows host holds them (bottom-up rows of BGR pixels), so each "
      "corner name means what it means in the host.\n"
      "Exit status: 0 done, 1 a file, picture or render failed, 2 the command line is wrong.");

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
    throw ToolError(ExitUsage, "give two pictures, A and B, or none for the built-in ones");
  }
  if (!command.pictures.empty() && size->count() > 0) {
    throw ToolError(ExitUsage, "--size applies to the built-in pictures only");
  }

  const Inputs inputs = loadInputs(command);
  const EffectSettings settings = settingsFrom(command, inputs.a.width(), inputs.a.height());
  const std::vector<Output> outputs = planOutputs(command);
  const fs::path folder = command.outputFolder;
  checkDestinations(command, folder, outputs);

  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  OutputFolder outputFolder(folder);
  OutputBatch batch(folder, command.force);
  {
    ProgressBar progressBar(renderCount(outputs, command.steps));
    Renderer renderer(inputs, progressBar);
    for (const Output& output : outputs) {
      switch (output.kind) {
        case Output::Kind::Frame:
          batch.add(output.fileName,
                    encodePng(renderer.render(settings, output.progress).toImage()));
          break;
        case Output::Kind::Sheet:
          batch.add(output.fileName,
                    encodePng(renderSheet(renderer, inputs, settings, command, false)));
          break;
        case Output::Kind::Grid:
          batch.add(output.fileName,
                    encodePng(renderSheet(renderer, inputs, settings, command, true)));
          break;
      }
    }
  }
  if (interruptRequested) throw ToolError(ExitInterrupted, "interrupted; nothing was written");
  batch.commit();
  outputFolder.keep();
  for (const fs::path& path : batch.written()) std::cout << path.string() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const ToolError& error) {
    std::cerr << ToolName << ": " << error.what() << "\n";
    return error.exitStatus();
  } catch (const std::bad_alloc&) {
    std::cerr << ToolName << ": not enough memory\n";
    return ExitFailure;
  } catch (const std::exception& error) {
    std::cerr << ToolName << ": " << error.what() << "\n";
    return ExitFailure;
  }
}
