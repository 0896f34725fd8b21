// The typed render entry: one frame of the transition from a decoded call. The exported
// lmDLLApplyEffect and the preview tool both come through here.
#pragma once

#include <cstdint>
#include <optional>

namespace ds {

// A rectangle of the region, from the region's first pixel (rows in the frames' row order).
struct RenderWindow {
  int32_t x = 0;       // pixels
  int32_t y = 0;       // rows
  int32_t width = 0;   // pixels
  int32_t height = 0;  // rows
  friend bool operator==(const RenderWindow&, const RenderWindow&) = default;
};

// The output when its rows lie otherwise than the sources': `output` then addresses frame pixel
// (x, y), and the output's rows lie rowPitch bytes apart. A host that hands over only a tile of
// the output, in an image of its own layout, places it so; the window must then start at or
// after (x, y) and end within rowPitch's pixels of x.
struct OutputPlacement {
  int32_t x = 0;         // pixels, from the frames' first pixel
  int32_t y = 0;         // rows, from row 0
  int64_t rowPitch = 0;  // bytes, negative for falling rows
};

struct TransitionCall {
  uint8_t* output = nullptr;         // first byte of row 0 of each frame
  const uint8_t* sourceA = nullptr;  // shown at progress 0
  const uint8_t* sourceB = nullptr;  // shown at progress 1
  int32_t frameWidth = 0;            // pixels; all three frames share it and the layout below
  // Bytes from row 0 to row 1, whose magnitude is at least frameWidth * bytesPerPixel: the
  // Windows host pads its rows (rowPitchFor), a frei0r host does not. Negative where each row
  // lies below the one before in memory, as a host that addresses its images from the bottom
  // row hands them over. 64 bits, so that a record's width whose pitch exceeds a 32-bit address
  // space is refused rather than wrapped.
  int64_t rowPitch = 0;
  // One of DrawnPixelSizes (render/frame_view.h): 3 for the Windows host's B,G,R, 4 for 32-bit
  // pixels, up to 16 for RGBA of 32-bit floats.
  uint32_t bytesPerPixel = 0;
  int32_t regionX = 0;
  int32_t regionY = 0;
  int32_t regionWidth = 0;   // pixels
  int32_t regionHeight = 0;  // rows
  float progress = 0.0f;
  uint32_t direction = 0;
  uint32_t options = 0;
  uint32_t compositeValue = 0;  // handed to the host compositor only
  uint32_t maskValue = 0;       // nonzero selects the masked path
  uint32_t hostContext = 0;     // the host's own value, handed on unread
  // The part of the region drawn, each pixel of it as the whole region has it, nothing else of
  // the output written (a host's tile). None: the whole region.
  std::optional<RenderWindow> window{};
  // sourceB's bytes from row to row where they differ from rowPitch (a host whose images each
  // have their own layout).
  std::optional<int64_t> sourceBRowPitch{};
  // The output's place where it is not laid out as sourceA. None: as sourceA, at rowPitch.
  std::optional<OutputPlacement> outputPlacement{};
  // The bytes the caller writes over all the calls this one is part of (the bands of one render,
  // each a window of it), where more than this call's window: its stores are chosen for that
  // many, as the whole render's would be. The bytes drawn are the same either way.
  uint64_t outputBytesInAll = 0;
};

struct MaskedServices;

// Draws the region of call.output, or its window. Answers 1 when done, -1 for an invalid call
// (nothing read or written) or a failure of the masked path. A call is invalid whose rows, at
// either sign of the pitch, would reach beyond the address space, or whose window leaves the
// region, or whose placed output does not hold the window. The masked path exists for 3-byte
// frames sharing one positive pitch, drawn whole (the host
// library composes the whole region); asked of any other call between the end points it answers
// -1 and writes nothing. `services` replaces the platform's global
// memory and the host library on the masked path; null means the real ones.
//
// The output may lie over a source, as a host that renders in place hands it over: what is drawn
// is what separate frames would show. The part of such a source the drawing reads is copied
// first, for this call only; -1, nothing written, when that memory cannot be had.
int32_t renderTransition(const TransitionCall& call, const MaskedServices* services = nullptr);

}  // namespace ds
