// What one frame of the transition shows, as a door that draws on a GPU needs it: which source
// fills the background, which one is shrunk into which rectangle, and the source index each of
// the rectangle's columns and rows samples. The same rules the core draws by (layoutComposition,
// the scaler's step), so a shader that only looks pixels up draws the core's picture.
#pragma once

#include <cstdint>
#include <vector>

#include "render/geometry.h"
#include "render/transition.h"

namespace ds {

enum class PlannedSource { SourceA, SourceB };

struct CompositionPlan {
  PlannedSource background = PlannedSource::SourceA;
  PlannedSource stretched = PlannedSource::SourceB;
  // In region coordinates, rows in the call's row order; empty at the end points, where the
  // background is the whole picture.
  Rect stretchRect;
};

// The plan for `call`'s region and settings; its frames, window and pitches are not read. The
// masked path has no plan: a call that selects it is planned as its unmasked composition.
CompositionPlan planComposition(const TransitionCall& call);

// The source index each of `destinationSize` columns (or rows) samples when `sourceSize` of them
// are shrunk into it, by the scaler's rule. Appends to `indices` after clearing it.
void sampledIndices(uint32_t sourceSize, uint32_t destinationSize, std::vector<uint32_t>& indices);

}  // namespace ds
