// Which files a run writes and what goes into each, and which frame of the video shows what,
// worked out from the command line before anything is rendered.
#pragma once

#include <optional>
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

struct FrameRate {
  int numerator = 25;
  int denominator = 1;
  double perSecond() const { return double(numerator) / denominator; }
  friend bool operator==(const FrameRate&, const FrameRate&) = default;
};
// "25" or "30000/1001".
std::string frameRateText(FrameRate rate);

inline constexpr double DefaultTransitionSeconds = 2;
inline constexpr int MaxVideoFrames = 100000;

// Which frame of the video shows what: holdBeforeFrames of still A, the transition from
// progress 0 to 1 in transitionFrames, holdAfterFrames of still B.
struct VideoTiming {
  FrameRate rate;
  int holdBeforeFrames = 0;
  int holdAfterFrames = 0;
  int transitionFrames = 0;

  int totalFrames() const { return holdBeforeFrames + transitionFrames + holdAfterFrames; }
  double durationSeconds() const { return totalFrames() / rate.perSecond(); }
  float progressOfFrame(int index) const;
};

// The transition lasts `frames` frames when that is nonzero, else `durationSeconds` (default
// DefaultTransitionSeconds) at the rate rounded to the nearest frame (halves up), at least 2
// frames. The two holds of holdSeconds each are rounded together in the same way, and when
// they come to an odd number of frames the extra one goes to B's: at 25 frames a second, holds
// of 0.5 s are 12 frames of A and 13 of B. Throws ToolError(ExitUsage) for frames and a
// duration both given, or a video of more than MaxVideoFrames frames.
VideoTiming planVideoTiming(FrameRate rate, int frames, std::optional<double> durationSeconds,
                            double holdSeconds);

}  // namespace ds::preview
