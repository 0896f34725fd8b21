// Fuzzes the OpenFX door's decode step (ofx/image_call.h) as a careless or hostile host could feed
// it: three images with bounds anywhere, row bytes of either sign and any size, depths and
// components known, unknown, missing or differing from their clips', a render window anywhere,
// and the parameters' values (any progress, NaN and infinities among them, any corner index,
// reverse). The render scale is not among them: the door reads none, the bounds say where the
// pixels lie. Each image small enough lies in a heap block of exactly the bytes its description
// covers, so a call that reaches outside any of them is caught by AddressSanitizer when it is
// drawn. A drawn call must leave the sources and every output byte outside the window as they
// were, and at progress 0 and 1 copy the source shown there.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "fuzz/fuzzed_double.h"
#include "ofx/image_call.h"
#include "ofx/ofx_api.h"
#include "render/transition.h"
#include "render/transition_call.h"

namespace {

using ds::ofx::ImageDescription;
using ds::ofx::RectI;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "ofx fuzzer: %s\n", what);
  std::abort();
}

// Images whose bytes would pass this are described but never drawn: the decode step still sees
// them, and the buffers stay small enough to fill and compare at thousands of inputs a second.
constexpr uint64_t MostBytesDrawn = uint64_t{1} << 16;

const char* const Depths[] = {ds::ofx::BitDepthByte,
                              ds::ofx::BitDepthShort,
                              ds::ofx::BitDepthHalf,
                              ds::ofx::BitDepthFloat,
                              ds::ofx::BitDepthNone,
                              "OfxBitDepthDouble",
                              nullptr};
const char* const Components[] = {ds::ofx::ImageComponentRgba,  ds::ofx::ImageComponentRgb,
                                  ds::ofx::ImageComponentAlpha, ds::ofx::ImageComponentNone,
                                  "OfxImageComponentYUVA",      nullptr};
constexpr size_t KnownDepths = 4;
constexpr size_t KnownComponents = 3;

int coordinateFrom(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? input.ConsumeIntegralInRange<int>(-64, 64)
                             : input.ConsumeIntegral<int>();
}

// x2 and y2 `width` and `height` past x1 and y1, wrapped as a host's int arithmetic would.
RectI rectAt(int x1, int y1, int64_t width, int64_t height) {
  return {x1, y1, static_cast<int>(static_cast<uint32_t>(x1) + static_cast<uint64_t>(width)),
          static_cast<int>(static_cast<uint32_t>(y1) + static_cast<uint64_t>(height))};
}

// The frame: mostly a small one anywhere, or any four numbers.
RectI frameFrom(FuzzedDataProvider& input) {
  if (input.ConsumeIntegralInRange<int>(0, 7) == 0) {
    return {input.ConsumeIntegral<int>(), input.ConsumeIntegral<int>(),
            input.ConsumeIntegral<int>(), input.ConsumeIntegral<int>()};
  }
  return rectAt(coordinateFrom(input), coordinateFrom(input),
                input.ConsumeIntegralInRange<int>(1, 40), input.ConsumeIntegralInRange<int>(1, 24));
}

// A rectangle inside `outer` (which must have pixels), of at least one pixel.
RectI insideOf(FuzzedDataProvider& input, const RectI& outer) {
  const int x1 = input.ConsumeIntegralInRange<int>(outer.x1, outer.x2 - 1);
  const int y1 = input.ConsumeIntegralInRange<int>(outer.y1, outer.y2 - 1);
  return {x1, y1, input.ConsumeIntegralInRange<int>(x1 + 1, outer.x2),
          input.ConsumeIntegralInRange<int>(y1 + 1, outer.y2)};
}

bool hasPixels(const RectI& rect) { return rect.x2 > rect.x1 && rect.y2 > rect.y1; }

// `rect` grown or shrunk by a pixel at one edge.
RectI nudged(FuzzedDataProvider& input, RectI rect) {
  int* edges[] = {&rect.x1, &rect.y1, &rect.x2, &rect.y2};
  int& edge = *edges[input.ConsumeIntegralInRange<int>(0, 3)];
  const int step = input.ConsumeBool() ? 1 : -1;
  if ((step > 0 && edge < INT_MAX) || (step < 0 && edge > INT_MIN)) edge += step;
  return rect;
}

// One image as a host hands it over, and the bytes it lies in.
class FuzzedImage {
 public:
  FuzzedImage(FuzzedDataProvider& input, const RectI& bounds, const char* depth,
              const char* components, std::mt19937_64& random) {
    description_.bounds = bounds;
    description_.depth = depth;
    description_.components = components;
    // The clip's own words: mostly none or the image's, now and then other ones.
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        description_.clipDepth = depth;
        description_.clipComponents = components;
        break;
      case 1:
        description_.clipDepth = Depths[input.ConsumeIntegralInRange<size_t>(0, KnownDepths)];
        description_.clipComponents =
            Components[input.ConsumeIntegralInRange<size_t>(0, KnownComponents)];
        break;
      default:
        break;
    }
    const int64_t width = int64_t{bounds.x2} - bounds.x1;
    const int64_t height = int64_t{bounds.y2} - bounds.y1;
    // Its own pixel size lays the rows out; an unknown format's rows are laid out as RGBA bytes.
    const uint32_t named = ds::ofx::bytesPerPixel(depth, components);
    const int64_t rowPixelBytes = (width > 0 ? width : 0) * (named != 0 ? named : 4);
    const int64_t padding = input.ConsumeIntegralInRange<int64_t>(0, 48);
    int64_t rowBytes = rowPixelBytes + padding;
    switch (input.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
        rowBytes = input.ConsumeIntegral<int>();
        break;
      case 1:
        rowBytes = rowPixelBytes - 1 - padding;  // rows that overlap
        break;
      default:
        break;
    }
    if (input.ConsumeBool()) rowBytes = -rowBytes;
    if (rowBytes < INT_MIN || rowBytes > INT_MAX) rowBytes = input.ConsumeIntegral<int>();
    description_.rowBytes = static_cast<int>(rowBytes);

    // The bytes the description covers, from the lowest row's first to the highest's last.
    const uint64_t magnitude = rowBytes < 0 ? uint64_t(-rowBytes) : uint64_t(rowBytes);
    uint64_t covered = 0;
    if (width > 0 && height > 0) {
      const uint64_t between = uint64_t(height - 1);
      covered = between > MostBytesDrawn || magnitude > MostBytesDrawn
                    ? MostBytesDrawn + 1
                    : between * magnitude + uint64_t(rowPixelBytes);
    }
    drawable_ = covered != 0 && covered <= MostBytesDrawn;
    bytes_.resize(drawable_ ? covered : 16);  // exactly: ASan knows both ends of the block
    for (size_t i = 0; i < bytes_.size(); i += sizeof(uint64_t)) {
      const uint64_t noise = random();
      std::memcpy(&bytes_[i], &noise, std::min(sizeof noise, bytes_.size() - i));
    }
    dataOffset_ = drawable_ && rowBytes < 0 ? (uint64_t(height) - 1) * magnitude : 0;
    description_.data = input.ConsumeIntegralInRange<int>(0, 15) == 0
                            ? nullptr
                            : static_cast<void*>(bytes_.data() + dataOffset_);
  }
  FuzzedImage(const FuzzedImage&) = delete;
  FuzzedImage& operator=(const FuzzedImage&) = delete;

  const ImageDescription& description() const { return description_; }
  // Every byte the description covers lies in the block: a call on it may be drawn.
  bool drawable() const { return drawable_ && description_.data != nullptr; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The index in bytes() of the pixel at (x, y), which must lie in the bounds.
  size_t indexOf(int x, int y, uint32_t pixelBytes) const {
    const RectI& b = description_.bounds;
    return static_cast<size_t>(static_cast<int64_t>(dataOffset_) +
                               (int64_t{y} - b.y1) * description_.rowBytes +
                               (int64_t{x} - b.x1) * pixelBytes);
  }

 private:
  ImageDescription description_;
  std::vector<uint8_t> bytes_;
  uint64_t dataOffset_ = 0;
  bool drawable_ = false;
};

// The depth and components of one image: mostly the frame's, now and then its own.
void formatFrom(FuzzedDataProvider& input, const char*& depth, const char*& components) {
  if (input.ConsumeIntegralInRange<int>(0, 9) != 0) return;
  depth = Depths[input.ConsumeIntegralInRange<size_t>(0, std::size(Depths) - 1)];
  components = Components[input.ConsumeIntegralInRange<size_t>(0, std::size(Components) - 1)];
}

void checkDrawn(const ds::ofx::RenderRequest& request, const FuzzedImage& from,
                const FuzzedImage& to, const FuzzedImage& output,
                const std::vector<uint8_t>& fromBefore, const std::vector<uint8_t>& toBefore,
                const std::vector<uint8_t>& outputBefore) {
  if (from.bytes() != fromBefore || to.bytes() != toBefore) finding("a source changed");
  const uint32_t pixelBytes =
      ds::ofx::bytesPerPixel(request.sourceFrom.depth, request.sourceFrom.components);
  const float progress = ds::progressForCore(request.progress);
  const FuzzedImage* shown = progress == 0.0f ? &from : progress == 1.0f ? &to : nullptr;
  std::vector<bool> inWindow(output.bytes().size(), false);
  const RectI& window = request.renderWindow;
  for (int y = window.y1; y < window.y2; ++y) {
    for (int x = window.x1; x < window.x2; ++x) {
      const size_t at = output.indexOf(x, y, pixelBytes);
      for (uint32_t i = 0; i < pixelBytes; ++i) inWindow[at + i] = true;
      if (shown != nullptr &&
          std::memcmp(&output.bytes()[at], &shown->bytes()[shown->indexOf(x, y, pixelBytes)],
                      pixelBytes) != 0) {
        finding("an end of the transition differs from the source it shows");
      }
    }
  }
  for (size_t i = 0; i < inWindow.size(); ++i) {
    if (!inWindow[i] && output.bytes()[i] != outputBefore[i]) {
      finding("the render wrote outside the window");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::mt19937_64 random(input.ConsumeIntegral<uint64_t>());
  const RectI frame = frameFrom(input);
  const char* depth = Depths[input.ConsumeIntegralInRange<size_t>(0, KnownDepths - 1)];
  const char* components = Components[input.ConsumeIntegralInRange<size_t>(0, KnownComponents - 1)];
  if (input.ConsumeIntegralInRange<int>(0, 15) == 0) {
    depth = Depths[input.ConsumeIntegralInRange<size_t>(0, std::size(Depths) - 1)];
    components = Components[input.ConsumeIntegralInRange<size_t>(0, std::size(Components) - 1)];
  }

  // The window: the whole frame, a part of it, a part of it nudged past an edge, or anything.
  RectI window = frame;
  switch (input.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      break;
    case 1:
      window = {coordinateFrom(input), coordinateFrom(input), coordinateFrom(input),
                coordinateFrom(input)};
      break;
    default:
      if (hasPixels(frame)) window = insideOf(input, frame);
      if (input.ConsumeIntegralInRange<int>(0, 5) == 0) window = nudged(input, window);
      break;
  }
  // SourceTo mostly of the frame's bounds; the output the frame, a tile around the window, or
  // bounds of its own.
  const RectI toBounds =
      input.ConsumeIntegralInRange<int>(0, 9) == 0 ? nudged(input, frame) : frame;
  RectI outputBounds = frame;
  switch (input.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      outputBounds = frameFrom(input);
      break;
    case 1:
    case 2:
      if (hasPixels(frame) && hasPixels(window) && window.x1 >= frame.x1 && window.y1 >= frame.y1 &&
          window.x2 <= frame.x2 && window.y2 <= frame.y2) {
        outputBounds = {input.ConsumeIntegralInRange<int>(frame.x1, window.x1),
                        input.ConsumeIntegralInRange<int>(frame.y1, window.y1),
                        input.ConsumeIntegralInRange<int>(window.x2, frame.x2),
                        input.ConsumeIntegralInRange<int>(window.y2, frame.y2)};
      }
      if (input.ConsumeIntegralInRange<int>(0, 5) == 0) outputBounds = nudged(input, outputBounds);
      break;
    default:
      break;
  }

  const char* imageDepth[3] = {depth, depth, depth};
  const char* imageComponents[3] = {components, components, components};
  for (int i = 0; i < 3; ++i) formatFrom(input, imageDepth[i], imageComponents[i]);
  const FuzzedImage from(input, frame, imageDepth[0], imageComponents[0], random);
  const FuzzedImage to(input, toBounds, imageDepth[1], imageComponents[1], random);
  FuzzedImage output(input, outputBounds, imageDepth[2], imageComponents[2], random);

  ds::ofx::RenderRequest request;
  request.sourceFrom = from.description();
  request.sourceTo = to.description();
  request.output = output.description();
  request.renderWindow = window;
  request.progress = ds::fuzz::fuzzedDouble(input);
  request.corner = input.ConsumeIntegralInRange<int>(0, 7) == 0
                       ? input.ConsumeIntegral<int>()
                       : input.ConsumeIntegralInRange(0, 3);
  request.reverse = input.ConsumeBool();

  const ds::ofx::ImageCall decoded = ds::ofx::decodeImageCall(request);
  if (decoded.refusal != ds::ofx::Refusal::None) {
    if (decoded.call) finding("a refusal came with a call");
    return 0;
  }
  if (!decoded.call) {
    if (hasPixels(window)) finding("a window with pixels neither drawn nor refused");
    return 0;
  }
  if (!hasPixels(window)) finding("an empty window answered with a call");
  if (!from.drawable() || !to.drawable() || !output.drawable()) return 0;
  const std::vector<uint8_t> fromBefore = from.bytes();
  const std::vector<uint8_t> toBefore = to.bytes();
  const std::vector<uint8_t> outputBefore = output.bytes();
  if (ds::renderTransition(*decoded.call) < 0) finding("the core refused the decoded call");
  checkDrawn(request, from, to, output, fromBefore, toBefore, outputBefore);
  return 0;
}
