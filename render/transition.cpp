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

// The pitch's size in bytes, whatever its sign (INT64_MIN included).
uint64_t pitchMagnitude(int64_t rowPitch) {
  return rowPitch < 0 ? uint64_t{0} - static_cast<uint64_t>(rowPitch)
                      : static_cast<uint64_t>(rowPitch);
}

// Rows 0 to rows - 1 at a negative pitch lie below each frame's first row: the lowest, (rows - 1)
// pitches down, must not pass address 0, and their span must fit a ptrdiff_t. (At a positive
// pitch the rows must end within the address space, as they always had to.)
bool fallingRowsFit(const TransitionCall& call, uint64_t rows, uint64_t pitchBytes) {
  constexpr auto Largest = static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max());
  if (pitchBytes > Largest || rows > Largest / pitchBytes) return false;
  if (rows == 0) return true;
  const uint64_t below = (rows - 1) * pitchBytes;
  for (const uint8_t* first :
       {static_cast<const uint8_t*>(call.output), call.sourceA, call.sourceB}) {
    if (below > reinterpret_cast<uintptr_t>(first)) return false;
  }
  return true;
}

bool windowInRegion(const TransitionCall& call) {
  if (!call.window) return true;
  const RenderWindow& window = *call.window;
  return window.x >= 0 && window.y >= 0 && window.width >= 0 && window.height >= 0 &&
         int64_t{window.x} + window.width <= call.regionWidth &&
         int64_t{window.y} + window.height <= call.regionHeight;
}

// The host is trusted with the frames' sizes, but a call whose region cannot lie inside frames
// of the stated width is refused before any frame is touched.
bool isValidCall(const TransitionCall& call) {
  if (call.output == nullptr || call.sourceA == nullptr || call.sourceB == nullptr) return false;
  if (!isDrawnPixelSize(call.bytesPerPixel)) return false;
  if (call.frameWidth <= 0) return false;
  if (call.regionX < 0 || call.regionY < 0 || call.regionWidth < 0 || call.regionHeight < 0) {
    return false;
  }
  if (int64_t{call.regionX} + call.regionWidth > call.frameWidth) return false;
  if (!windowInRegion(call)) return false;
  // Rows that overlap would have the output overwrite what the sources are still read from.
  const uint64_t pitchBytes = pitchMagnitude(call.rowPitch);
  if (pitchBytes / call.bytesPerPixel < static_cast<uint64_t>(call.frameWidth)) return false;
  const uint64_t rows =
      uint64_t{static_cast<uint32_t>(call.regionY)} + static_cast<uint32_t>(call.regionHeight);
  if (call.rowPitch < 0) return fallingRowsFit(call, rows, pitchBytes);
  // Frames whose region would end beyond the address space cannot exist; refusing them keeps
  // every offset below representable.
  return rows <= std::numeric_limits<size_t>::max() / pitchBytes;
}

// The window in region coordinates: the call's, or the whole region.
Rect windowOf(const TransitionCall& call) {
  if (!call.window) return Rect{0, 0, call.regionWidth, call.regionHeight};
  return Rect{call.window->x, call.window->y, call.window->width, call.window->height};
}

void copyWindow(ConstFrameView from, FrameView to, const Rect& window) {
  copyRegionRect(from, to, window,
                 rowStoresForRegion(window.width, window.height, to.bytesPerPixel));
}

}  // namespace

int32_t renderTransition(const TransitionCall& call, const MaskedServices* services) {
  if (!isValidCall(call)) return StatusFailure;
  const int32_t w = call.regionWidth;
  const int32_t h = call.regionHeight;
  const Rect window = windowOf(call);
  // Whatever path the settings choose: an empty region needs no scratch memory and no host.
  if (window.empty()) return StatusSuccess;

  // The region's rows fit the address space, so do its offsets. Only the pitch of frames with
  // more than one row is ever stepped by: a single row's pitch may exceed a ptrdiff_t on a 32-bit
  // target.
  const uint64_t rows = uint64_t{static_cast<uint32_t>(call.regionY)} + static_cast<uint32_t>(h);
  const ptrdiff_t rowPitch = rows <= 1 ? 0 : static_cast<ptrdiff_t>(call.rowPitch);
  const uint32_t pixelBytes = call.bytesPerPixel;
  auto regionOf = [&](auto* frame) {
    return rowAt(frame, rowPitch, static_cast<size_t>(call.regionY)) +
           static_cast<size_t>(call.regionX) * pixelBytes;
  };
  const FrameView output{regionOf(call.output), rowPitch, pixelBytes};
  const ConstFrameView regionA{regionOf(call.sourceA), rowPitch, pixelBytes};
  const ConstFrameView regionB{regionOf(call.sourceB), rowPitch, pixelBytes};

  // The end points are plain copies whatever path the other settings would choose.
  switch (classifyProgress(call.progress)) {
    case ProgressKind::ShowSourceA:
      copyWindow(regionA, output, window);
      return StatusSuccess;
    case ProgressKind::ShowSourceB:
      copyWindow(regionB, output, window);
      return StatusSuccess;
    case ProgressKind::Between:
      break;
  }

  const CompositionLayout layout =
      layoutComposition(w, h, call.progress, call.direction, call.options);
  const ConstFrameView background = layout.stretchesSourceA ? regionB : regionA;
  const ConstFrameView stretch = layout.stretchesSourceA ? regionA : regionB;

  if (selectsMaskedPath(call.options, call.maskValue)) {
    // The host library takes a 32-bit positive pitch and composes the whole region.
    if (pixelBytes != PackedBgrBytesPerPixel || call.rowPitch < 0 || window != Rect{0, 0, w, h}) {
      return StatusFailure;
    }
    MaskedHandover handover;
    handover.layout = layout;
    handover.regionWidth = w;
    handover.regionHeight = h;
    handover.rowPitch = static_cast<size_t>(call.rowPitch);
    handover.outputRegion = output.firstPixel;
    handover.background = background;
    handover.stretch = stretch;
    handover.options = call.options;
    handover.maskValue = call.maskValue;
    handover.compositeValue = call.compositeValue;
    handover.hostContext = call.hostContext;
    return renderMasked(handover, services);
  }

  drawComposition(layout, background, stretch, w, h, output, window);
  return StatusSuccess;
}

}  // namespace ds
