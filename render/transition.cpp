#include "render/transition.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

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

// `rows` rows of `pitch` bytes from `first` lie in the address space, at either sign of the
// pitch: their span fits a ptrdiff_t, and the last row starts no lower than address 0 (falling
// rows) or no higher than the last address (rising ones).
bool rowsFit(const void* first, int64_t pitch, uint64_t rows) {
  if (rows == 0) return true;
  const uint64_t pitchBytes = pitchMagnitude(pitch);
  if (pitchBytes == 0) return true;
  constexpr auto Largest = static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max());
  if (pitchBytes > Largest || rows > Largest / pitchBytes) return false;
  const uint64_t lastRow = (rows - 1) * pitchBytes;
  const auto address = reinterpret_cast<uintptr_t>(first);
  return pitch < 0 ? lastRow <= address
                   : lastRow <= std::numeric_limits<uintptr_t>::max() - address;
}

// Each row of `pixels` pixels lies wholly before the next one starts: rows that overlap would
// have the output overwrite what the sources are still read from.
bool rowsApart(int64_t pitch, uint64_t pixels, uint32_t bytesPerPixel) {
  return pitchMagnitude(pitch) / bytesPerPixel >= pixels;
}

bool windowInRegion(const TransitionCall& call) {
  if (!call.window) return true;
  const RenderWindow& window = *call.window;
  return window.x >= 0 && window.y >= 0 && window.width >= 0 && window.height >= 0 &&
         int64_t{window.x} + window.width <= call.regionWidth &&
         int64_t{window.y} + window.height <= call.regionHeight;
}

// The window in region coordinates: the call's, or the whole region.
Rect windowOf(const TransitionCall& call) {
  if (!call.window) return Rect{0, 0, call.regionWidth, call.regionHeight};
  return Rect{call.window->x, call.window->y, call.window->width, call.window->height};
}

// A placed output holds the window: the window starts at or after the output's first pixel, its
// rows from there are apart and lie in the address space. Only the window is written.
bool placedOutputHoldsWindow(const TransitionCall& call, const OutputPlacement& placement) {
  const Rect window = windowOf(call);
  if (window.empty()) return true;
  const int64_t left = int64_t{call.regionX} + window.x;
  const int64_t top = int64_t{call.regionY} + window.y;
  if (placement.x < 0 || placement.y < 0 || left < placement.x || top < placement.y) return false;
  constexpr auto Largest = static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max());
  if (pitchMagnitude(placement.rowPitch) > Largest) return false;
  const auto pixels = static_cast<uint64_t>(left + window.width - placement.x);
  const auto rows = static_cast<uint64_t>(top + window.height - placement.y);
  return rowsApart(placement.rowPitch, pixels, call.bytesPerPixel) &&
         rowsFit(call.output, placement.rowPitch, rows);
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
  const auto frameWidth = static_cast<uint64_t>(call.frameWidth);
  // Frames whose region would end beyond the address space cannot exist; refusing them keeps
  // every offset below representable.
  const uint64_t rows =
      uint64_t{static_cast<uint32_t>(call.regionY)} + static_cast<uint32_t>(call.regionHeight);
  const int64_t pitchB = call.sourceBRowPitch.value_or(call.rowPitch);
  if (!rowsApart(call.rowPitch, frameWidth, call.bytesPerPixel) ||
      !rowsApart(pitchB, frameWidth, call.bytesPerPixel)) {
    return false;
  }
  if (!rowsFit(call.sourceA, call.rowPitch, rows) || !rowsFit(call.sourceB, pitchB, rows)) {
    return false;
  }
  if (call.outputPlacement) return placedOutputHoldsWindow(call, *call.outputPlacement);
  return rowsFit(call.output, call.rowPitch, rows);
}

// The placed output seen from the region's first pixel, as the drawing addresses it. That pixel
// may lie before the output's memory (a tile further in), so its address is worked out in
// integers; the drawing only ever touches the window, which the output holds.
FrameView placedOutputRegion(const TransitionCall& call, const OutputPlacement& placement) {
  const auto pitch = static_cast<ptrdiff_t>(placement.rowPitch);
  const int64_t columns = int64_t{call.regionX} - placement.x;
  const int64_t rows = int64_t{call.regionY} - placement.y;
  // Unsigned, so that the sums wrap rather than overflow; the pixels touched lie in the output.
  const uintptr_t first =
      reinterpret_cast<uintptr_t>(call.output) +
      static_cast<uintptr_t>(static_cast<uint64_t>(columns) * call.bytesPerPixel) +
      static_cast<uintptr_t>(static_cast<uint64_t>(rows) *
                             static_cast<uint64_t>(placement.rowPitch));
  return FrameView{reinterpret_cast<uint8_t*>(first), pitch, call.bytesPerPixel};
}

// The stores for the window: as for the bytes the caller writes in all where it says more.
RowStores storesFor(const TransitionCall& call, const Rect& window) {
  const uint64_t windowBytes = uint64_t{static_cast<uint32_t>(window.width)} *
                               static_cast<uint32_t>(window.height) * call.bytesPerPixel;
  return rowStoresFor(std::max(windowBytes, call.outputBytesInAll));
}

void copyWindow(ConstFrameView from, FrameView to, const Rect& window, RowStores stores) {
  copyRegionRect(from, to, window, stores);
}

// Addresses [first, end) from a rectangle's lowest byte to just past its highest, the padding
// between its rows included.
struct ByteSpan {
  uintptr_t first = 0;
  uintptr_t end = 0;
  bool overlaps(const ByteSpan& other) const { return first < other.end && other.first < end; }
};

// Worked out in integers, which wrap where pointers may not: a placed output's view starts
// outside its memory, and only the rectangle is ever touched.
template <typename View>
ByteSpan spanOf(const View& view, const Rect& rect) {
  const auto pitch = static_cast<uintptr_t>(view.rowPitch);  // modulo 2^N: negative pitches too
  const uintptr_t top = reinterpret_cast<uintptr_t>(view.firstPixel) +
                        static_cast<uintptr_t>(rect.x) * view.bytesPerPixel +
                        static_cast<uintptr_t>(rect.y) * pitch;
  const uintptr_t bottom = top + static_cast<uintptr_t>(rect.height - 1) * pitch;
  const uintptr_t lowest = view.rowPitch < 0 ? bottom : top;
  const uintptr_t highest = view.rowPitch < 0 ? top : bottom;
  return {lowest, highest + static_cast<uintptr_t>(rect.width) * view.bytesPerPixel};
}

bool sameView(ConstFrameView source, FrameView output) {
  return source.firstPixel == output.firstPixel && source.rowPitch == output.rowPitch;
}

// A rectangle of a source in memory of the call's own, taken before the output is written: a host
// may hand over an output that lies over a source (rendering in place), and the drawing must read
// what the source held.
class SourceCopy {
 public:
  // False when the memory cannot be had.
  bool take(ConstFrameView source, const Rect& rect) {
    const size_t rowBytes = static_cast<size_t>(rect.width) * source.bytesPerPixel;
    // Within the source's rows, which fit a ptrdiff_t.
    const size_t bytes = rowBytes * static_cast<size_t>(rect.height);
    bytes_.reset(static_cast<uint8_t*>(std::malloc(bytes)));
    if (!bytes_) return false;
    // The copy's view addresses the rectangle where the source's does; its first pixel, the
    // region's, lies before the copy unless the rectangle starts there.
    const auto pitch = static_cast<ptrdiff_t>(rowBytes);
    const uintptr_t first = reinterpret_cast<uintptr_t>(bytes_.get()) -
                            static_cast<uintptr_t>(rect.y) * rowBytes -
                            static_cast<uintptr_t>(rect.x) * source.bytesPerPixel;
    const FrameView copy{reinterpret_cast<uint8_t*>(first), pitch, source.bytesPerPixel};
    copyRegionRect(source, copy, rect);
    view_ = ConstFrameView{copy.firstPixel, pitch, source.bytesPerPixel};
    return true;
  }
  const ConstFrameView& view() const { return view_; }

 private:
  // malloc, not new: C++'s allocation brings its exception machinery into the Windows module,
  // four times the module's size, for the one allocation the core makes outside the masked path.
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  ConstFrameView view_{nullptr, 0, 0};
};

// How a source is read while the output is written.
enum class SourceRead {
  AtWrittenPixels,  // each pixel only for the output's pixel at its place: the background, a copy
  Anywhere,         // the stretched picture: any pixel of the region
};

// `source` as the drawing may read it, rectangle `read` of it: itself, unless the output's
// written bytes overlap it; then a copy in `copy`. A source read only at the written pixels
// that is the output itself needs none: each pixel is drawn from itself. False when a copy is
// needed and its memory cannot be had.
bool readableSource(ConstFrameView* source, const Rect& read, SourceRead use, FrameView output,
                    const ByteSpan& written, SourceCopy* copy) {
  if (!written.overlaps(spanOf(*source, read))) return true;
  if (use == SourceRead::AtWrittenPixels && sameView(*source, output)) return true;
  if (!copy->take(*source, read)) return false;
  *source = copy->view();
  return true;
}

}  // namespace

int32_t renderTransition(const TransitionCall& call, const MaskedServices* services) {
  if (!isValidCall(call)) return StatusFailure;
  const int32_t w = call.regionWidth;
  const int32_t h = call.regionHeight;
  const Rect window = windowOf(call);
  // Whatever path the settings choose: an empty region needs no scratch memory and no host.
  if (window.empty()) return StatusSuccess;

  // The region's rows fit the address space and their pitches a ptrdiff_t, so do its offsets.
  // Only the pitch of frames with more than one row is ever stepped by.
  const uint64_t rows = uint64_t{static_cast<uint32_t>(call.regionY)} + static_cast<uint32_t>(h);
  auto steppedPitch = [&](int64_t pitch) { return rows <= 1 ? 0 : static_cast<ptrdiff_t>(pitch); };
  const uint32_t pixelBytes = call.bytesPerPixel;
  auto regionOf = [&](auto* frame, ptrdiff_t pitch) {
    return rowAt(frame, pitch, static_cast<size_t>(call.regionY)) +
           static_cast<size_t>(call.regionX) * pixelBytes;
  };
  const ptrdiff_t pitchA = steppedPitch(call.rowPitch);
  const ptrdiff_t pitchB = steppedPitch(call.sourceBRowPitch.value_or(call.rowPitch));
  const ConstFrameView regionA{regionOf(call.sourceA, pitchA), pitchA, pixelBytes};
  const ConstFrameView regionB{regionOf(call.sourceB, pitchB), pitchB, pixelBytes};
  const FrameView output = call.outputPlacement
                               ? placedOutputRegion(call, *call.outputPlacement)
                               : FrameView{regionOf(call.output, pitchA), pitchA, pixelBytes};

  // The end points are plain copies whatever path the other settings would choose.
  const ProgressKind progressKind = classifyProgress(call.progress);
  if (progressKind != ProgressKind::Between) {
    ConstFrameView shown = progressKind == ProgressKind::ShowSourceA ? regionA : regionB;
    // An output that is the shown source already shows it.
    if (sameView(shown, output)) return StatusSuccess;
    SourceCopy copy;
    if (!readableSource(&shown, window, SourceRead::AtWrittenPixels, output, spanOf(output, window),
                        &copy)) {
      return StatusFailure;
    }
    copyWindow(shown, output, window, storesFor(call, window));
    return StatusSuccess;
  }

  const CompositionLayout layout =
      layoutComposition(w, h, call.progress, call.direction, call.options);
  ConstFrameView background = layout.stretchesSourceA ? regionB : regionA;
  ConstFrameView stretch = layout.stretchesSourceA ? regionA : regionB;

  if (selectsMaskedPath(call.options, call.maskValue)) {
    // The host library takes one positive pitch for all three frames and composes the whole
    // region. The sources are read into the work frame before the host writes the output, so
    // an output over a source needs no copy here.
    if (pixelBytes != PackedBgrBytesPerPixel || call.rowPitch < 0 || window != Rect{0, 0, w, h} ||
        call.sourceBRowPitch || call.outputPlacement) {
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

  const ByteSpan written = spanOf(output, window);
  SourceCopy backgroundCopy, stretchCopy;
  if (!readableSource(&background, window, SourceRead::AtWrittenPixels, output, written,
                      &backgroundCopy) ||
      !readableSource(&stretch, Rect{0, 0, w, h}, SourceRead::Anywhere, output, written,
                      &stretchCopy)) {
    return StatusFailure;
  }
  drawComposition(layout, background, stretch, w, h, output, window, storesFor(call, window));
  return StatusSuccess;
}

}  // namespace ds
