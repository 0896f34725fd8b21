// diagonal-stretch-preview: renders the Diagonal-Stretch transition between two pictures, through
// the effect's own render entry, into PNG frames, contact sheets and a video or animated picture
// (MP4, WebM, Matroska, GIF, WebP or APNG). This file declares the command line from the options
// in options.h and hands the request to runPreview(); everything else lives in the ds_preview
// library.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "interface/effect_info.h"
#include "interface/exports.h"
#include "tools/preview/interruption.h"
#include "tools/preview/name_escaping.h"
#include "tools/preview/options.h"
#include "tools/preview/preview_run.h"
#include "tools/preview/tool_error.h"
#include "tools/preview/video_file.h"

using namespace ds::preview;

namespace {

constexpr const char* ToolName = "diagonal-stretch-preview";
const std::string MessagePrefix = std::string(ToolName) + ": ";

// The effect's description exactly as the module reports it to a host, then in plain words.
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
            << "Description: " << field(ei::OffsetDescription, ei::SizeDescription)
            << "\n"
            // The description is the module's, word for word, and terse: what it means here.
            << "In words:    Va is A, the outgoing picture. By default B, the incoming one, "
               "grows out of the corner over A; with --reverse A shrinks into the corner, "
               "uncovering B.\n";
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

// Every option of options.h on `app`, each value read once by its reader into `line`.
void declareOptions(CLI::App& app, CommandLine& line) {
  CLI::Option* video = nullptr;
  for (const CommandOption& described : commandLineOptions()) {
    if (described.kind == CommandOption::Kind::Flag) {
      app.add_flag(described.names, described.flag(line), described.help);
      continue;
    }
    CLI::Option* option = app.add_option(described.names)->description(described.help);
    option->type_name(described.valueName);
    if (!described.shownDefault.empty()) option->default_str(described.shownDefault);
    if (described.kind != CommandOption::Kind::Value) {
      // Any number of values: the pictures as they come, --at one per use.
      option->expected(1, -1)->allow_extra_args(described.kind == CommandOption::Kind::Pictures);
    }
    if (described.needsVideo) option->needs(video);
    option->check(CLI::Validator(
        [&line, &read = described.read](std::string& text) { return read(text, line); }, ""));
    if (option->check_lname("video")) video = option;
  }
}

int run(int argc, char** argv) {
  CommandLine line;
  CLI::App app{
      "Renders the Diagonal-Stretch transition between an outgoing picture A and an incoming "
      "picture B, through the effect's own render entry, into PNG frames and contact sheets, "
      "and into a video or animated picture in one of six formats (.mp4, .webm, .mkv, .gif, "
      ".webp, .apng).",
      ToolName};
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_version_flag("--version", std::string(ToolName) + " " + DS_PREVIEW_VERSION);
  declareOptions(app, line);
  app.footer(
      "Frames are held as a Windows host holds them (bottom-up rows of BGR pixels), so each "
      "corner name means what it means in the host.\n"
      "The paths written are printed one a line. In them and in messages, control characters, "
      "bytes that are not UTF-8 and the backslash are written as \\xHH (a newline as \\x0a), "
      "and so is the quote in a name that a message shows between quotes.\n"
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
    // CLI11 repeats what it did not expect as it was typed; the readers' refusals in it are
    // escaped already.
    throw ToolError(ExitUsage, escapedText(e.what(), EscapeSet::Controls) + " (see --help)");
  }
  if (line.describe) {
    printDescription();
    return 0;
  }
  RunRequest request =
      finishedRequest(line, [&app](const std::string& name) { return app.count(name) > 0; });
  request.showProgress = isatty(STDERR_FILENO) != 0;
  const std::vector<std::filesystem::path> written =
      runPreview(request, std::cerr, signalInterruption());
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
