// The one way to fill a TransitionCall: the frames and how their rows lie, the region, and the
// effect's settings. Every front door, the preview tool, the benchmarks, the fuzzers and the tests
// build their calls here, so that a field added to the call is set in one place. Header-only, so
// that the Windows door's decode stays one translation unit.
#pragma once

#include <cstdint>
#include <optional>

#include "render/transition.h"

namespace ds {

// The output and the two sources: one layout, unless a frame's own is given.
struct CallFrames {
  uint8_t* output = nullptr;         // first byte of row 0
  const uint8_t* sourceA = nullptr;  // shown at progress 0
  const uint8_t* sourceB = nullptr;  // shown at progress 1
  int32_t frameWidth = 0;            // pixels
  int64_t rowPitch = 0;              // bytes from row 0 to row 1, negative for falling rows
  uint32_t bytesPerPixel = 0;
  // Where a frame's rows lie otherwise: see TransitionCall.
  std::optional<int64_t> sourceBRowPitch{};
  std::optional<OutputPlacement> outputPlacement{};
};

// The rectangle drawn, from the frames' first pixel, its rows counted from row 0 (the first row
// handed over, wherever the door's host puts it in memory).
struct CallRegion {
  int32_t x = 0;       // pixels
  int32_t y = 0;       // rows
  int32_t width = 0;   // pixels
  int32_t height = 0;  // rows
};

// The whole of frames of frameWidth pixels by frameRows rows.
constexpr CallRegion wholeFrame(int32_t frameWidth, int32_t frameRows) {
  return {0, 0, frameWidth, frameRows};
}

// What the effect is asked for, as the Windows host's record words carry it.
struct CallSettings {
  float progress = 0.0f;
  uint32_t direction = 0;       // corner bits (interface/effect_bits.h)
  uint32_t options = 0;         // option bits (interface/effect_bits.h)
  uint32_t maskValue = 0;       // nonzero selects the masked path
  uint32_t compositeValue = 0;  // handed to the host compositor only
  uint32_t hostContext = 0;     // the host's own value, handed on unread
};

// `window`, a part of the region to draw alone (a host's tile); none draws the whole region.
constexpr TransitionCall makeTransitionCall(const CallFrames& frames, const CallRegion& region,
                                            const CallSettings& settings,
                                            std::optional<RenderWindow> window = std::nullopt) {
  TransitionCall call;
  call.output = frames.output;
  call.sourceA = frames.sourceA;
  call.sourceB = frames.sourceB;
  call.frameWidth = frames.frameWidth;
  call.rowPitch = frames.rowPitch;
  call.bytesPerPixel = frames.bytesPerPixel;
  call.regionX = region.x;
  call.regionY = region.y;
  call.regionWidth = region.width;
  call.regionHeight = region.height;
  call.progress = settings.progress;
  call.direction = settings.direction;
  call.options = settings.options;
  call.compositeValue = settings.compositeValue;
  call.maskValue = settings.maskValue;
  call.hostContext = settings.hostContext;
  call.window = window;
  call.sourceBRowPitch = frames.sourceBRowPitch;
  call.outputPlacement = frames.outputPlacement;
  return call;
}

}  // namespace ds
