/*
 * Turns a parsed request into the list of PNG files to write, and a frame rate with durations into
 * the frame counts of a video. The list comes out in a fixed order: numbered frames, frames at
 * given progresses, the sheet, the grid; renderCount then walks it to total the renders. The
 * video's own frames are not in that list or that total. Nothing here keeps state between calls.
 */
#include "tools/preview/output_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <set>

#include "tools/preview/preview_render.h"
#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace {

// Frame numbers are padded to at least this many digits, and to one width, so they sort.
constexpr size_t MinFrameDigits = 4;
constexpr int DirectionsPerCorner = 2;  // plain and reversed

}  // namespace

std::string frameAtName(float progress) {
  progress += 0.0f;  // -0 + 0 is +0
  // Fixed notation writes even the tiniest float in under 50 characters, so the buffer cannot run
  // out and the result's error code goes unread.
  char text[64];
  const auto result =
      std::to_chars(std::begin(text), std::end(text), progress, std::chars_format::fixed);
  return "frame-at-" + std::string(text, result.ptr) + ".png";
}

std::vector<PlannedOutput> planOutputs(const OutputRequest& request) {
  std::vector<PlannedOutput> outputs;
  if (request.frames > 0 && !request.video) {
    // The last index sets the width: 10000 frames end at 9999 and keep four digits, 10001 need
    // five, and frame 7 is then frame-00007.png.
    const size_t digits = std::max(MinFrameDigits, std::to_string(request.frames - 1).size());
    const std::vector<float> steps = evenProgressSteps(request.frames);
    for (int i = 0; i < request.frames; ++i) {
      const std::string number = std::to_string(i);
      outputs.push_back({PlannedOutput::Kind::Frame,
                         "frame-" + std::string(digits - number.size(), '0') + number + ".png",
                         steps[static_cast<size_t>(i)]});
    }
  }
  std::set<std::string> atNames;
  for (const double value : request.at) {
    // Narrowed before naming, so two doubles that round to one float count as one frame.
    const float progress = static_cast<float>(value) + 0.0f;
    const std::string name = frameAtName(progress);
    // One name is one float, so a repeated name is the same frame asked twice.
    if (atNames.insert(name).second)
      outputs.push_back({PlannedOutput::Kind::Frame, name, progress});
  }
  // With a video, `frames` adds no PNG here but still keeps the default sheet away.
  const bool anyOther = request.frames > 0 || !request.at.empty() || request.grid || request.video;
  if (request.sheet || !anyOther)
    outputs.push_back({PlannedOutput::Kind::Sheet, "contact-sheet.png"});
  if (request.grid) outputs.push_back({PlannedOutput::Kind::Grid, "contact-sheet-grid.png"});
  return outputs;
}

int gridRowCount() { return static_cast<int>(std::size(CornerNames)) * DirectionsPerCorner; }

long long renderCount(const std::vector<PlannedOutput>& outputs, int steps) {
  long long count = 0;
  for (const PlannedOutput& output : outputs) {
    switch (output.kind) {
      case PlannedOutput::Kind::Frame:
        count += 1;
        break;
      case PlannedOutput::Kind::Sheet:
        count += steps;
        break;
      case PlannedOutput::Kind::Grid:
        // Widened before multiplying, so the product is not formed in int.
        count += static_cast<long long>(steps) * gridRowCount();
        break;
    }
  }
  return count;
}

std::string frameRateText(FrameRate rate) {
  return rate.denominator == 1
             ? std::to_string(rate.numerator)
             : std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
}

// With 12 frames held and 50 of transition, frame 12 gives 0, frame 13 gives 1/49 and frame 61
// onwards gives 1. The early returns also keep a one-frame transition from dividing by zero.
float VideoTiming::progressOfFrame(int index) const {
  const int step = index - holdBeforeFrames;
  if (step <= 0) return 0.0f;
  if (step >= transitionFrames - 1) return 1.0f;
  // As evenProgressSteps forms them, so that a video frame and the numbered PNG frame of the
  // same step are the same picture.
  return static_cast<float>(double(step) / (transitionFrames - 1));
}

VideoTiming planVideoTiming(FrameRate rate, int frames, std::optional<double> durationSeconds,
                            double holdSeconds) {
  if (frames > 0 && durationSeconds) {
    throw ToolError(ExitUsage, "give the transition's length as --frames or --duration, not both");
  }
  VideoTiming timing;
  timing.rate = rate;
  const double seconds = durationSeconds.value_or(DefaultTransitionSeconds);
  // Halves up, as std::round takes them for these positive numbers.
  const double transition = frames > 0 ? frames : std::round(seconds * rate.perSecond());
  const double holds = std::round(2 * holdSeconds * rate.perSecond());
  // Compared as doubles, because a very long duration would not fit the int casts below.
  if (transition + holds > MaxVideoFrames) {
    throw ToolError(ExitUsage, "the video would have more than " + std::to_string(MaxVideoFrames) +
                                   " frames; give a shorter --duration or --hold");
  }
  // Two frames leave room for both progress 0 and progress 1.
  timing.transitionFrames = std::max(2, static_cast<int>(transition));
  timing.holdBeforeFrames = static_cast<int>(holds) / 2;
  timing.holdAfterFrames = static_cast<int>(holds) - timing.holdBeforeFrames;
  return timing;
}

}  // namespace ds::preview
