/*
 * Restates the core's layout as sources, a rectangle and sample indices, without touching pixels.
 * End points and empty regions leave early with an empty rectangle, so only a progress between
 * them reaches layoutComposition.
 */
#include "render/composition_plan.h"

#include "render/scale_steps.h"

namespace ds {

CompositionPlan planComposition(const TransitionCall& call) {
  CompositionPlan plan;
  switch (classifyProgress(call.progress)) {
    case ProgressKind::ShowSourceA:
      return plan;
    case ProgressKind::ShowSourceB:
      plan.background = PlannedSource::SourceB;
      plan.stretched = PlannedSource::SourceA;
      return plan;
    case ProgressKind::Between:
      break;
  }
  // An empty region keeps the defaults: sourceA as background, nothing stretched over it.
  if (call.regionWidth <= 0 || call.regionHeight <= 0) return plan;
  const CompositionLayout layout = layoutComposition(call.regionWidth, call.regionHeight,
                                                     call.progress, call.direction, call.options);
  plan.background = layout.stretchesSourceA ? PlannedSource::SourceB : PlannedSource::SourceA;
  plan.stretched = layout.stretchesSourceA ? PlannedSource::SourceA : PlannedSource::SourceB;
  plan.stretchRect = layout.stretchRect;
  return plan;
}

void sampledIndices(uint32_t sourceSize, uint32_t destinationSize, std::vector<uint32_t>& indices) {
  indices.clear();
  // A rectangle can have no columns: a 1-pixel region at progress 0.5 grows to trunc(0.5) = 0. No
  // step is asked for then.
  if (destinationSize == 0) return;
  const uint64_t step = scaleStep(sourceSize, destinationSize);
  indices.reserve(destinationSize);
  for (uint32_t index = 0; index < destinationSize; ++index) {
    indices.push_back(static_cast<uint32_t>(sampledIndex(index, step)));
  }
}

}  // namespace ds
