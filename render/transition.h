// The typed render entry: one frame of the transition from a decoded call. The exported
// lmDLLApplyEffect and the preview tool both come through here.
#pragma once

#include <cstdint>

namespace ds {

struct TransitionCall {
  uint8_t* output = nullptr;         // first byte of row 0 of each frame
  const uint8_t* sourceA = nullptr;  // shown at progress 0
  const uint8_t* sourceB = nullptr;  // shown at progress 1
  int32_t frameWidth = 0;            // pixels; all three frames share it and the layout below
  // Bytes from one row to the next, at least frameWidth * bytesPerPixel: the Windows host pads
  // its rows (rowPitchFor), a frei0r host does not. 64 bits, so that a record's width whose
  // pitch exceeds a 32-bit address space is refused rather than wrapped.
  uint64_t rowPitch = 0;
  uint32_t bytesPerPixel = 0;  // 3 (the Windows host's B,G,R) or 4 (32-bit pixels)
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
};

struct MaskedServices;

// Draws the region of call.output. Answers 1 when done, -1 for an invalid call (nothing read
// or written) or a failure of the masked path. The masked path exists for 3-byte frames only
// (the host library composes those); asked of 4-byte frames between the end points it answers
// -1 and writes nothing. `services` replaces the platform's global
// memory and the host library on the masked path; null means the real ones.
int32_t renderTransition(const TransitionCall& call, const MaskedServices* services = nullptr);

}  // namespace ds
