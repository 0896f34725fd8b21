#include "tools/preview/output_plan.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <set>

#include "tools/preview/preview_render.h"

namespace ds::preview {
namespace {

// Frame numbers are padded to at least this many digits, and to one width, so they sort.
constexpr size_t MinFrameDigits = 4;
constexpr int DirectionsPerCorner = 2;  // plain and reversed

}  // namespace

std::string frameAtName(float progress) {
  progress += 0.0f;  // -0 + 0 is +0
  char text[64];
  const auto result =
      std::to_chars(std::begin(text), std::end(text), progress, std::chars_format::fixed);
  return "frame-at-" + std::string(text, result.ptr) + ".png";
}

std::vector<PlannedOutput> planOutputs(const OutputRequest& request) {
  std::vector<PlannedOutput> outputs;
  if (request.frames > 0 && !request.video) {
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
    const float progress = static_cast<float>(value) + 0.0f;
    const std::string name = frameAtName(progress);
    // One name is one float, so a repeated name is the same frame asked twice.
    if (atNames.insert(name).second)
      outputs.push_back({PlannedOutput::Kind::Frame, name, progress});
  }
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
        count += static_cast<long long>(steps) * gridRowCount();
        break;
    }
  }
  return count;
}

}  // namespace ds::preview
