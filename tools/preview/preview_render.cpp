/*
 * Turns a person's settings into the effect's typed call and renders one frame with it. The region
 * and border settings are translated when the call is built, after the output has been given its
 * size and first contents. The rest converts between text and values: corner names to bits and
 * back, and progress values to labels.
 */
#include "tools/preview/preview_render.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "interface/effect_bits.h"
#include "render/frame_view.h"
#include "render/transition_call.h"

namespace ds::preview {
namespace {

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

}  // namespace

std::optional<uint32_t> parseCorner(std::string_view text) {
  const std::string name = lowered(text);
  // Only the input is lowered, so the table's names must themselves be lower case to match.
  for (const CornerName& corner : CornerNames) {
    if (name == corner.name || name == corner.shortName || name == corner.memoryName) {
      return corner.bit;
    }
  }
  return std::nullopt;
}

std::string cornerName(uint32_t bit) {
  for (const CornerName& corner : CornerNames) {
    if (corner.bit == bit) return corner.name;
  }
  return "corner " + std::to_string(bit);
}

TransitionCall decodePreviewCall(const Frame& a, const Frame& b, Frame& output,
                                 const EffectSettings& settings, float progress) {
  const PictureRegion region =
      settings.region.value_or(PictureRegion{0, 0, output.width(), output.height()});
  // A region at y 10, 20 high, in a picture 100 high starts at memory row 100 - 30 = 70.
  return ds::makeTransitionCall(
      {.output = output.data(),
       .sourceA = a.data(),
       .sourceB = b.data(),
       .frameWidth = output.width(),
       .rowPitch = static_cast<int64_t>(output.rowPitch()),
       .bytesPerPixel = PackedBgrBytesPerPixel},
      // The region is given from the picture's top; memory row 0 is its bottom.
      {.x = region.x,
       .y = output.height() - (region.y + region.height),
       .width = region.width,
       .height = region.height},
      {.progress = progress,
       .direction = settings.corner,
       .options = (settings.reverse ? OptReverse : 0u) | (settings.soft ? SoftBorderOption : 0u),
       .maskValue = settings.borderWidth,
       .compositeValue = settings.usesHostCompositor() ? settings.borderColour : 0u});
}

int32_t renderPreviewFrame(const Frame& a, const Frame& b, const EffectSettings& settings,
                           float progress, Frame& output) {
  // This must come first: the call takes its frame size, row pitch and default region from the
  // output.
  output = a;
  return renderTransition(decodePreviewCall(a, b, output, settings, progress));
}

std::vector<float> evenProgressSteps(int count) {
  std::vector<float> steps;
  // The divisor is count - 1, hence the minimum of 2; a count of 5 gives 0, 0.25, 0.5, 0.75 and 1.
  for (int i = 0; i < count; ++i) {
    // Formed in double so that the last step is exactly 1.0, the effect's end point.
    steps.push_back(static_cast<float>(double(i) / (count - 1)));
  }
  return steps;
}

std::string progressLabel(double progress, int digits) {
  char text[32];
  // %g drops trailing zeros, so 0.25 stays "0.25" at three digits while a third becomes "0.333".
  std::snprintf(text, sizeof text, "%.*g", digits, progress);
  return text;
}

}  // namespace ds::preview
