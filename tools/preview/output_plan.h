// Which files a run writes and what goes into each, worked out from the command line before
// anything is rendered.
#pragma once

#include <string>
#include <vector>

namespace ds::preview {

struct OutputRequest {
  int frames = 0;          // numbered frames from progress 0 to 1; 0 for none
  std::vector<double> at;  // one frame at each progress
  bool sheet = false;      // the single-row contact sheet
  bool grid = false;       // the sheet of every corner and direction
  int steps = 0;           // columns of a sheet
  // A video is written too: `frames` is then its length, not PNG files, and it takes the
  // sheet's place as the output when nothing else is asked.
  bool video = false;
};

// One PNG file in the output folder. The video is not among them: it goes where --video names
// it, and runPreview stages it through OutputFiles beside these.
struct PlannedOutput {
  enum class Kind { Frame, Sheet, Grid };
  Kind kind = Kind::Frame;
  std::string fileName;
  float progress = 0.0f;  // for Kind::Frame
};

// The sheet is the default when nothing else is asked. Repeated --at values that are the same
// frame (the same float) are written once.
std::vector<PlannedOutput> planOutputs(const OutputRequest& request);

// The name of the frame at `progress`: the shortest decimal that reads back as the same float,
// so that two different frames never share a name; -0 is named as 0.
std::string frameAtName(float progress);

// Rows of the grid sheet: each corner, plain and reversed.
int gridRowCount();
// Frames the run renders, for the progress bar.
long long renderCount(const std::vector<PlannedOutput>& outputs, int steps);

}  // namespace ds::preview
