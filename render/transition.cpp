#include "render/transition.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "interface/status.h"
#include "render/composition.h"
#include "render/frame_view.h"
#include "render/geometry.h"
#include "render/masked_output.h"

namespace ds {
namespace {

// The host is trusted with the frames' sizes, but a call whose region cannot lie inside frames
// of the stated width is refused before any frame is touched.
bool isValidCall(const TransitionCall& call) {
  if (call.output == nullptr || call.sourceA == nullptr || call.sourceB == nullptr) return false;
  if (call.bytesPerPixel != PackedBgrBytesPerPixel && call.bytesPerPixel != Packed32BytesPerPixel) {
    return false;
  }
  if (call.frameWidth <= 0) return false;
  if (call.regionX < 0 || call.regionY < 0 || call.regionWidth < 0 || call.regionHeight < 0) {
    return false;
  }
  if (int64_t{call.regionX} + call.regionWidth > call.frameWidth) return false;
  // Rows that overlap would have the output overwrite what the sources are still read from.
  if (call.rowPitch / call.bytesPerPixel < static_cast<uint64_t>(call.frameWidth)) return false;
  // Frames whose region would end beyond the address space cannot exist; refusing them keeps
  // every offset below representable.
  const uint64_t rows =
      uint64_t{static_cast<uint32_t>(call.regionY)} + static_cast<uint32_t>(call.regionHeight);
  return rows <= std::numeric_limits<size_t>::max() / call.rowPitch;
}

void copyWholeRegion(ConstFrameView from, FrameView to, int32_t width, int32_t height) {
  copyRegionRect(from, to, Rect{0, 0, width, height},
                 rowStoresForRegion(width, height, to.bytesPerPixel));
}

}  // namespace

int32_t renderTransition(const TransitionCall& call, const MaskedServices* services) {
  if (!isValidCall(call)) return StatusFailure;
  const int32_t w = call.regionWidth;
  const int32_t h = call.regionHeight;
  // Whatever path the settings choose: an empty region needs no scratch memory and no host.
  if (w == 0 || h == 0) return StatusSuccess;

  // A region with rows fits the address space, so its pitch does too.
  const auto rowPitch = static_cast<size_t>(call.rowPitch);
  const uint32_t pixelBytes = call.bytesPerPixel;
  const size_t regionOffset =
      static_cast<size_t>(call.regionY) * rowPitch + static_cast<size_t>(call.regionX) * pixelBytes;
  const FrameView output{call.output + regionOffset, rowPitch, pixelBytes};
  const ConstFrameView regionA{call.sourceA + regionOffset, rowPitch, pixelBytes};
  const ConstFrameView regionB{call.sourceB + regionOffset, rowPitch, pixelBytes};

  // The end points are plain copies whatever path the other settings would choose.
  switch (classifyProgress(call.progress)) {
    case ProgressKind::ShowSourceA:
      copyWholeRegion(regionA, output, w, h);
      return StatusSuccess;
    case ProgressKind::ShowSourceB:
      copyWholeRegion(regionB, output, w, h);
      return StatusSuccess;
    case ProgressKind::Between:
      break;
  }

  const CompositionLayout layout =
      layoutComposition(w, h, call.progress, call.direction, call.options);
  const ConstFrameView background = layout.stretchesSourceA ? regionB : regionA;
  const ConstFrameView stretch = layout.stretchesSourceA ? regionA : regionB;

  if (selectsMaskedPath(call.options, call.maskValue)) {
    if (pixelBytes != PackedBgrBytesPerPixel) return StatusFailure;
    MaskedHandover handover;
    handover.layout = layout;
    handover.regionWidth = w;
    handover.regionHeight = h;
    handover.rowPitch = rowPitch;
    handover.outputRegion = output.firstPixel;
    handover.background = background;
    handover.stretch = stretch;
    handover.options = call.options;
    handover.maskValue = call.maskValue;
    handover.compositeValue = call.compositeValue;
    handover.hostContext = call.hostContext;
    return renderMasked(handover, services);
  }

  drawComposition(layout, background, stretch, w, h, output);
  return StatusSuccess;
}

}  // namespace ds
