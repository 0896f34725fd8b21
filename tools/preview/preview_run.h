// One run of the tool, from the parsed command line to the files in place: reading the
// pictures, planning the outputs, rendering, writing under temporary names, committing.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/preview/output_plan.h"
#include "tools/preview/preview_render.h"
#include "tools/preview/video_file.h"

namespace ds::preview {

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

// Runs `request`; prints the paths written to `paths`, one a line, and notes about the
// pictures (transparency dropped, an animation's first frame taken, ...) to `notes`. Throws
// ToolError; a stop by a signal throws ToolError with 128 + the signal.
void runPreview(const RunRequest& request, std::ostream& paths, std::ostream& notes);

}  // namespace ds::preview
