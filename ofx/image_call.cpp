#include "ofx/image_call.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>

#include "interface/corner_names.h"
#include "interface/effect_bits.h"
#include "render/transition_call.h"

namespace ds::ofx {
namespace {

struct NamedSize {
  const char* name;
  uint32_t bytes;
};

constexpr NamedSize DepthBytes[] = {
    {BitDepthByte, 1},
    {BitDepthShort, 2},
    {BitDepthHalf, 2},
    {BitDepthFloat, 4},
};

constexpr NamedSize ComponentCounts[] = {
    {ImageComponentRgba, 4},
    {ImageComponentRgb, 3},
    {ImageComponentAlpha, 1},
};

template <size_t Count>
uint32_t sizeNamed(const NamedSize (&table)[Count], const char* name) {
  if (name == nullptr) return 0;
  for (const NamedSize& entry : table) {
    if (std::strcmp(entry.name, name) == 0) return entry.bytes;
  }
  return 0;
}

bool sameName(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// A clip that does not say is no reason to refuse an image that says what it is.
bool agreesWithClip(const ImageDescription& image) {
  return (image.clipDepth == nullptr || sameName(image.depth, image.clipDepth)) &&
         (image.clipComponents == nullptr || sameName(image.components, image.clipComponents));
}

bool sameBounds(const RectI& a, const RectI& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

int64_t widthOf(const RectI& rect) { return int64_t{rect.x2} - rect.x1; }
int64_t heightOf(const RectI& rect) { return int64_t{rect.y2} - rect.y1; }

// Bounds the core can address: at least one pixel, each side within an int32.
bool drawableBounds(const RectI& bounds) {
  constexpr int64_t Largest = std::numeric_limits<int32_t>::max();
  const int64_t width = widthOf(bounds);
  const int64_t height = heightOf(bounds);
  return width > 0 && height > 0 && width <= Largest && height <= Largest;
}

// Rows that share bytes would have the output overwrite what is still to be read.
bool rowsApart(const ImageDescription& image, uint32_t pixelBytes) {
  const int64_t rowBytes = image.rowBytes;
  const int64_t magnitude = rowBytes < 0 ? -rowBytes : rowBytes;
  return magnitude >= widthOf(image.bounds) * pixelBytes;
}

// The most bytes any process's memory spans, as the frei0r door reckons it
// (frei0r/mixer_settings.h says why).
constexpr uint64_t AddressSpaceBytes = uint64_t{1} << 56;

// The image's rows, from its data pointer at the sign of its row bytes, span less than any
// process's memory and pass neither address 0 nor the top: a host can have no other image, and
// the door forms addresses inside it (an output tile's window) before the core sees them.
bool rowsInAddressSpace(const ImageDescription& image, uint32_t pixelBytes) {
  const auto rowSpan = static_cast<uint64_t>(widthOf(image.bounds)) * pixelBytes;
  const auto between = static_cast<uint64_t>(heightOf(image.bounds) - 1);
  const int64_t rowBytes = image.rowBytes;
  const uint64_t magnitude = static_cast<uint64_t>(rowBytes < 0 ? -rowBytes : rowBytes);
  if (magnitude != 0 && between > (AddressSpaceBytes - 1 - rowSpan) / magnitude) return false;
  const uint64_t below = rowBytes < 0 ? between * magnitude : 0;
  const uint64_t above = (rowBytes < 0 ? 0 : between * magnitude) + rowSpan;
  const auto first = reinterpret_cast<uintptr_t>(image.data);
  return below <= first && above <= std::numeric_limits<uintptr_t>::max() - first + 1;
}

// The bytes from the image's lowest row to the end of its highest, as addresses; the image's rows
// are in the address space (rowsInAddressSpace).
struct AddressSpan {
  uintptr_t first;
  uintptr_t end;
};
AddressSpan addressSpanOf(const ImageDescription& image, uint32_t pixelBytes) {
  const int64_t rowBytes = image.rowBytes;
  const auto between = static_cast<uint64_t>(heightOf(image.bounds) - 1);
  const uint64_t magnitude = static_cast<uint64_t>(rowBytes < 0 ? -rowBytes : rowBytes);
  const auto data = reinterpret_cast<uintptr_t>(image.data);
  const uintptr_t first = rowBytes < 0 ? data - static_cast<uintptr_t>(between * magnitude) : data;
  const auto rowSpan = static_cast<uint64_t>(widthOf(image.bounds)) * pixelBytes;
  return {first, first + static_cast<uintptr_t>(between * magnitude + rowSpan)};
}

bool shareMemory(const ImageDescription& a, const ImageDescription& b, uint32_t pixelBytes) {
  const AddressSpan first = addressSpanOf(a, pixelBytes);
  const AddressSpan second = addressSpanOf(b, pixelBytes);
  return first.first < second.end && second.first < first.end;
}

bool covers(const RectI& bounds, const RectI& window) {
  return window.x1 >= bounds.x1 && window.y1 >= bounds.y1 && window.x2 <= bounds.x2 &&
         window.y2 <= bounds.y2;
}

}  // namespace

Status refusalStatus(Refusal refusal) {
  switch (refusal) {
    case Refusal::None:
      return StatOK;
    case Refusal::UnknownCorner:
      return StatErrValue;
    case Refusal::NoParameterValue:
      return StatFailed;
    default:
      return StatErrImageFormat;
  }
}

const char* refusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::None:
      return "drawn";
    case Refusal::MissingImage:
      return "the host gave no image for a clip";
    case Refusal::UnsupportedFormat:
      return "an image is not RGBA, RGB or Alpha of bytes, shorts, halves or floats";
    case Refusal::FormatDiffersFromClip:
      return "an image's depth or components differ from its clip's";
    case Refusal::FormatsDiffer:
      return "the images differ in depth or components";
    case Refusal::SourceBoundsDiffer:
      return "SourceFrom and SourceTo differ in bounds";
    case Refusal::BadBounds:
      return "an image's bounds are empty or too large";
    case Refusal::RowsOverlap:
      return "an image's row bytes are fewer than its pixels need";
    case Refusal::WindowNotCovered:
      return "the render window reaches outside an image";
    case Refusal::UnknownCorner:
      return "the corner is none of top-left, top-right, bottom-left, bottom-right";
    case Refusal::NoParameterValue:
      return "the host gave no value of a parameter";
  }
  return "refused";
}

uint32_t bytesPerPixel(const char* depth, const char* components) {
  return sizeNamed(DepthBytes, depth) * sizeNamed(ComponentCounts, components);
}

ImageCall decodeImageCall(const RenderRequest& request) {
  const ImageDescription* const images[] = {&request.sourceFrom, &request.sourceTo,
                                            &request.output};
  for (const ImageDescription* image : images) {
    if (image->data == nullptr) return {Refusal::MissingImage, {}};
  }
  for (const ImageDescription* image : images) {
    if (bytesPerPixel(image->depth, image->components) == 0) {
      return {Refusal::UnsupportedFormat, {}};
    }
  }
  for (const ImageDescription* image : images) {
    if (!agreesWithClip(*image)) return {Refusal::FormatDiffersFromClip, {}};
  }
  const ImageDescription& from = request.sourceFrom;
  const ImageDescription& to = request.sourceTo;
  const ImageDescription& output = request.output;
  for (const ImageDescription* image : {&to, &output}) {
    if (!sameName(image->depth, from.depth) || !sameName(image->components, from.components)) {
      return {Refusal::FormatsDiffer, {}};
    }
  }
  const uint32_t pixelBytes = bytesPerPixel(from.depth, from.components);
  for (const ImageDescription* image : images) {
    if (!drawableBounds(image->bounds)) return {Refusal::BadBounds, {}};
  }
  if (!sameBounds(from.bounds, to.bounds)) return {Refusal::SourceBoundsDiffer, {}};
  for (const ImageDescription* image : images) {
    if (!rowsApart(*image, pixelBytes)) return {Refusal::RowsOverlap, {}};
  }
  for (const ImageDescription* image : images) {
    if (!rowsInAddressSpace(*image, pixelBytes)) return {Refusal::BadBounds, {}};
  }
  const RectI& window = request.renderWindow;
  if (window.x2 <= window.x1 || window.y2 <= window.y1) return {};
  if (!covers(from.bounds, window) || !covers(output.bounds, window)) {
    return {Refusal::WindowNotCovered, {}};
  }
  if (request.corner < 0 || static_cast<size_t>(request.corner) >= std::size(ScreenCorners)) {
    return {Refusal::UnknownCorner, {}};
  }
  // Row 0 of the core's frames is the bounds' bottom row, where the host's pointer lies.
  const RectI& frame = from.bounds;
  const auto frameWidth = static_cast<int32_t>(widthOf(frame));
  const auto frameRows = static_cast<int32_t>(heightOf(frame));
  const RenderWindow frameWindow{static_cast<int32_t>(int64_t{window.x1} - frame.x1),
                                 static_cast<int32_t>(int64_t{window.y1} - frame.y1),
                                 static_cast<int32_t>(widthOf(window)),
                                 static_cast<int32_t>(heightOf(window))};
  const uint32_t cornerBit = ds::cornerBit(ScreenCorners[request.corner], RowOrder::BottomUp);
  CallFrames frames{.output = static_cast<uint8_t*>(output.data),
                    .sourceA = static_cast<const uint8_t*>(from.data),
                    .sourceB = static_cast<const uint8_t*>(to.data),
                    .frameWidth = frameWidth,
                    .rowPitch = from.rowBytes,
                    .bytesPerPixel = pixelBytes};
  if (to.rowBytes != from.rowBytes) frames.sourceBRowPitch = to.rowBytes;
  if (!sameBounds(output.bounds, frame) || output.rowBytes != from.rowBytes) {
    // A tile, or an output of its own layout: handed over from the window's first pixel, which
    // lies in it whichever of the frame's pixels the output starts at.
    const int64_t offset = (int64_t{window.x1} - output.bounds.x1) * pixelBytes +
                           (int64_t{window.y1} - output.bounds.y1) * output.rowBytes;
    frames.output += static_cast<ptrdiff_t>(offset);
    frames.outputPlacement = OutputPlacement{frameWindow.x, frameWindow.y, output.rowBytes};
  }
  const CallSettings settings{.progress = progressForCore(request.progress),
                              .direction = cornerBit,
                              .options = request.reverse ? OptReverse : 0u};
  return {Refusal::None,
          makeTransitionCall(frames, wholeFrame(frameWidth, frameRows), settings, frameWindow),
          shareMemory(output, from, pixelBytes) || shareMemory(output, to, pixelBytes)};
}

}  // namespace ds::ofx
