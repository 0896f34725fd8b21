// One run of the tool, from the parsed command line to the files in place: reading the
// pictures, planning the outputs, rendering, writing under temporary names, committing.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/preview/builtin_pictures.h"
#include "tools/preview/interruption.h"
#include "tools/preview/output_plan.h"
#include "tools/preview/preview_render.h"
#include "tools/preview/video_file.h"

namespace ds::preview {

// What --video and its options ask for.
struct VideoOutput {
  std::filesystem::path file;
  VideoFormat format = VideoFormat::Mp4;  // from the file's extension
  FrameRate rate;
  std::optional<double> durationSeconds;  // of the transition; --frames may give it instead
  double holdSeconds = 0;                 // of still A before and still B after
};

struct RunRequest {
  std::vector<std::string> pictures;  // A and B, or none for the built-in ones
  std::pair<int, int> builtinSize{DefaultBuiltinWidth,
                                  DefaultBuiltinHeight};  // of the built-in pictures, pixels
  std::string outputFolder = "preview";
  EffectSettings effect;  // the region is checked against the pictures
  OutputRequest outputs;
  int cellWidth = 0;             // of a sheet's cells; 0 picks one
  bool fit = false;              // fit B into A's size
  bool replaceExisting = false;  // --force
  bool showProgress = false;     // a bar on standard error
  int threads = 0;               // that render and compress; 0 for the machine's cores
  std::optional<VideoOutput> video;
};

// Runs `request` and answers the paths written, once the run has let go of its folders; prints
// notes about the pictures (transparency dropped, an animation's first frame taken, ...) to
// `notes`. Throws ToolError; a stop asked of `interruption` throws ToolError with 128 + the
// signal.
std::vector<std::filesystem::path> runPreview(const RunRequest& request, std::ostream& notes,
                                              const Interruption& interruption);

// Renders the transition between A and B as timed by `timing` on `threads` threads and writes it
// to `sink` in `format`. `checkInterrupt` runs before each frame and may throw to stop;
// `frameWritten` runs after each.
void writeTransitionVideo(const Frame& a, const Frame& b, const EffectSettings& settings,
                          const VideoTiming& timing, VideoFormat format, const VideoSink& sink,
                          int threads, const std::function<void()>& checkInterrupt,
                          const std::function<void()>& frameWritten);
// The same into `file`, created or emptied, as a plain file whatever its name.
void writeTransitionVideo(const Frame& a, const Frame& b, const EffectSettings& settings,
                          const VideoTiming& timing, VideoFormat format,
                          const std::filesystem::path& file, int threads,
                          const std::function<void()>& checkInterrupt,
                          const std::function<void()>& frameWritten);
// The frames writeTransitionVideo renders, for a progress bar: every pass counts.
long long videoRenderCount(const VideoTiming& timing, VideoFormat format);

// Writes `paths` to `descriptor`, one a line, going on after a signal; answers 0, or the errno
// of the write that failed (EPIPE when the reader has gone, as SIGPIPE is ignored).
int printPaths(int descriptor, const std::vector<std::filesystem::path>& paths);

}  // namespace ds::preview
