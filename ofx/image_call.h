// The OpenFX render, decoded: what the host's three images and the parameters' values say, as
// the core's one typed call, or the reason it cannot be drawn. No suite calls here: the door
// reads the host's properties into these plain structs, so this is tested without a host.
#pragma once

#include <cstdint>
#include <optional>

#include "ofx/ofx_api.h"
#include "render/transition.h"

namespace ds::ofx {

// One image as the host hands it over: `data` is the pixel at (bounds.x1, bounds.y1), the
// bottom-left, and each row above lies rowBytes further on (negative where rows fall in memory,
// more than the pixels where padded). Null strings: the host did not say.
struct ImageDescription {
  void* data = nullptr;
  RectI bounds{};
  int rowBytes = 0;
  const char* depth = nullptr;       // the image's own
  const char* components = nullptr;  // the image's own
  // What the clip says at render time, after the clip preferences; null where a host does not
  // say, then the images are only checked against each other.
  const char* clipDepth = nullptr;
  const char* clipComponents = nullptr;
};

struct RenderRequest {
  ImageDescription sourceFrom;  // shown at progress 0
  ImageDescription sourceTo;    // shown at progress 1
  ImageDescription output;      // may be a tile of the frame, laid out as the host likes
  RectI renderWindow{};         // pixels, as the render action's arguments give it
  double progress = 0.0;        // as the host or the parameter holds it, unclamped
  int corner = 0;               // the choice's index: an entry of ScreenCorners
  bool reverse = false;
};

// Why a render is not drawn; each is said once per instance, in the words of refusalText.
enum class Refusal : uint32_t {
  None,
  MissingImage,
  UnsupportedFormat,
  FormatDiffersFromClip,
  FormatsDiffer,
  SourceBoundsDiffer,
  BadBounds,
  RowsOverlap,
  WindowNotCovered,
  UnknownCorner,
  // The door's own: the host answered no value of a parameter. Kept last: the door keeps a bit
  // per refusal up to this one.
  NoParameterValue,
};

// What the host is told: StatErrImageFormat for the images, StatErrValue for a parameter's value,
// StatFailed for a parameter without one.
Status refusalStatus(Refusal refusal);
const char* refusalText(Refusal refusal);

struct ImageCall {
  Refusal refusal = Refusal::None;
  // Set when there is something to draw: no refusal and no call means an empty window.
  std::optional<TransitionCall> call;
  // The output shares memory with a source (a host rendering in place): the core copies what it
  // reads of that source for each call, so bands drawn at once would read rows others have
  // written. Such a call is drawn on one thread.
  bool outputOverSource = false;
};

// Bytes of one pixel of this depth and components (OpenFX's names), 0 when either is not one
// the door supports.
uint32_t bytesPerPixel(const char* depth, const char* components);

ImageCall decodeImageCall(const RenderRequest& request);

}  // namespace ds::ofx
