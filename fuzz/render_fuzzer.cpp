// Fuzzes the typed render entry: every call built from the input either is refused untouched
// or draws exactly what the reference draws, never writing outside the region's rows (or its
// window) nor touching the sources. Frames of every pixel size, at either sign of the pitch, live
// in guard-paged buffers, so a stray access faults. Each call may also be made again with sourceB
// in rows of its own and the output only a tile of the frame, which must show the same pixels.
// The output may lie over a source's memory (a host rendering in place), and the call may state
// a pitch whose rows no address space holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "fuzz/noise_frame.h"
#include "interface/effect_bits.h"
#include "render/transition.h"
#include "render/transition_call.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/recording_services.h"
#include "tests/support/reference.h"

namespace {

using ds::test::GuardedBuffer;
using ds::test::ReferenceFrame;

// The layouts' pixel sizes, the Windows host's first.
constexpr uint32_t PixelSizes[] = {3, 4, 1, 2, 6, 8, 12, 16};

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "render fuzzer: %s\n", what);
  std::abort();
}

float progressFrom(FuzzedDataProvider& input) {
  uint32_t bits = 0;
  switch (input.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      bits = input.ConsumeIntegral<uint32_t>();
      break;  // anything at all
    case 1:
      bits = input.ConsumeIntegralInRange<uint32_t>(1, 4096);
      break;  // just above 0
    case 2:
      bits = 0x3F800000u - input.ConsumeIntegralInRange<uint32_t>(0, 4096);
      break;
    case 3: {
      const auto denominator = input.ConsumeIntegralInRange<uint32_t>(1, 64);
      const float ratio =
          static_cast<float>(input.ConsumeIntegralInRange<uint32_t>(0, denominator)) /
          static_cast<float>(denominator);
      std::memcpy(&bits, &ratio, 4);
      break;
    }
    default: {
      const float value = input.ConsumeFloatingPointInRange<float>(0.0f, 1.0f);
      std::memcpy(&bits, &value, 4);
      break;
    }
  }
  float progress;
  std::memcpy(&progress, &bits, 4);
  return progress;
}

// What the recorders saw of a masked call: the blocks, the mask and the work frame handed over,
// the arguments, and the answer that follows from the failures injected.
void checkRecordedHandover(const ds::TransitionCall& call, const ReferenceFrame& expected,
                           const ds::test::RecordingMemory& memory,
                           const ds::test::RecordingHost& host, int32_t answer) {
  const bool allocationFails = memory.failAlloc != 0 || memory.failLock != 0;
  if (allocationFails) {
    if (answer != -1) finding("allocation failure not answered -1");
    if (!host.prepareCalls.empty() || !host.compositeCalls.empty()) {
      finding("host called after an allocation failure");
    }
    return;
  }
  if (host.prepareCalls.size() != 1) finding("HostPrepareMask not called once");
  const auto& prepare = host.prepareCalls[0];
  if (prepare.coverage != expected.coverage) finding("coverage mask differs from the reference");
  for (uint8_t byte : prepare.prepared) {
    if (byte != 0) finding("prepared mask not zero when handed over");
  }
  if (prepare.regionWidth != call.regionWidth || prepare.regionHeight != call.regionHeight ||
      prepare.maskValue != call.maskValue || prepare.options != call.options ||
      prepare.hostContext != call.hostContext) {
    finding("HostPrepareMask arguments");
  }
  if (host.prepareAnswer < 0) {
    if (answer != -1 || !host.compositeCalls.empty()) finding("mask failure not answered -1");
    return;
  }
  if (answer != 1 || host.compositeCalls.size() != 1) finding("HostComposite not called once");
  const auto& composite = host.compositeCalls[0];
  const auto rowPitch = static_cast<size_t>(call.rowPitch);  // positive on the masked path
  const size_t rowBytes = 3 * static_cast<size_t>(call.regionWidth);
  if (composite.workFrame.size() != rowPitch * call.regionHeight) finding("work frame size");
  for (int32_t y = 0; y < call.regionHeight; ++y) {
    const uint8_t* row = &composite.workFrame[y * rowPitch];
    if (std::memcmp(row, &expected.regionPixels[y * rowBytes], rowBytes) != 0) {
      finding("work frame differs from the reference composition");
    }
    for (size_t i = rowBytes; i < rowPitch; ++i) {
      if (row[i] != 0) finding("work frame row end not zero");
    }
  }
  if (composite.compositeValue != call.compositeValue || composite.rowPitch != rowPitch ||
      composite.hostMaskSet != ((call.options & ds::OptHostMask) != 0 ? 1 : 0) ||
      composite.maskValueSet != (call.maskValue != 0 ? 1 : 0)) {
    finding("HostComposite arguments");
  }
}

// The frames of their own layouts a host may hand over (sourceB's own pitch, the output only a
// tile of the frame in rows of its own), fuzzed on top of a call in the shared layout.
struct OwnLayouts {
  size_t sourceBExtraBytes = 0;
  bool sourceBFalling = false;
  int32_t tileX = 0;  // the output's first pixel, in the frame
  int32_t tileY = 0;
  int32_t tilePitchPixels = 1;
  size_t tileExtraBytes = 0;
  bool tileFalling = false;
};

// The call in those layouts draws into its tile exactly what the shared layout's call draws
// there, inside the window only, and is refused untouched where the tile does not hold the
// window or the masked path would take it.
void checkOwnLayouts(const ds::TransitionCall& call, const ReferenceFrame& expected,
                     const OwnLayouts& layouts, const ds::fuzz::NoiseFrame& sourceB,
                     const std::vector<uint8_t>& wantedOutput, size_t firstRow,
                     size_t sourceBFirstRow, int32_t frameRows, std::mt19937& random) {
  const size_t pixelBytes = call.bytesPerPixel;
  const auto sharedPitch = static_cast<size_t>(call.rowPitch < 0 ? -call.rowPitch : call.rowPitch);
  if (sharedPitch == 0) return;  // no frame to lay out otherwise; refused in any layout
  const size_t pitchB = sharedPitch + layouts.sourceBExtraBytes;
  ds::fuzz::NoiseFrame ownB(pitchB * static_cast<size_t>(frameRows),
                            GuardedBuffer::Placement::FlushEnd, random);
  const size_t firstRowB =
      layouts.sourceBFalling ? (static_cast<size_t>(frameRows) - 1) * pitchB : 0;
  for (int32_t y = 0; y < frameRows && sharedPitch != 0; ++y) {
    const ptrdiff_t from = static_cast<ptrdiff_t>(sourceBFirstRow) + y * call.rowPitch;
    const ptrdiff_t to = static_cast<ptrdiff_t>(firstRowB) +
                         y * (layouts.sourceBFalling ? -static_cast<ptrdiff_t>(pitchB)
                                                     : static_cast<ptrdiff_t>(pitchB));
    if (from < 0 || static_cast<size_t>(from) + sharedPitch > sourceB.before.size()) break;
    std::memcpy(ownB.buffer.data() + to, &sourceB.before[static_cast<size_t>(from)], sharedPitch);
  }
  ownB.snapshot();

  const ds::RenderWindow window =
      call.window.value_or(ds::RenderWindow{0, 0, call.regionWidth, call.regionHeight});
  // The tile's rows reach at least to the window's last: rows beyond the memory handed over are
  // a promise only the host can keep.
  const int64_t lastRow = int64_t{call.regionY} + window.y + window.height;
  const auto tileRows = static_cast<size_t>(std::max<int64_t>(1, lastRow - layouts.tileY));
  const size_t tilePitch =
      static_cast<size_t>(layouts.tilePitchPixels) * pixelBytes + layouts.tileExtraBytes;
  ds::fuzz::NoiseFrame tile(tileRows * tilePitch, GuardedBuffer::Placement::FlushEnd, random);
  const size_t tileFirstRow = layouts.tileFalling ? (tileRows - 1) * tilePitch : 0;
  const auto tileStep =
      layouts.tileFalling ? -static_cast<int64_t>(tilePitch) : static_cast<int64_t>(tilePitch);

  ds::TransitionCall own = call;
  own.sourceB = call.sourceB == nullptr ? nullptr : ownB.buffer.data() + firstRowB;
  own.sourceBRowPitch =
      layouts.sourceBFalling ? -static_cast<int64_t>(pitchB) : static_cast<int64_t>(pitchB);
  own.output = call.output == nullptr ? nullptr : tile.buffer.data() + tileFirstRow;
  own.outputPlacement = ds::OutputPlacement{layouts.tileX, layouts.tileY, tileStep};
  const int32_t answer = ds::renderTransition(own);
  if (!ownB.unchanged()) finding("a source of its own layout changed");

  using Kind = ReferenceFrame::Kind;
  const int64_t left = int64_t{call.regionX} + window.x;
  const int64_t top = int64_t{call.regionY} + window.y;
  const bool held =
      left >= layouts.tileX && top >= layouts.tileY &&
      left + window.width - layouts.tileX <=
          layouts.tilePitchPixels + static_cast<int64_t>(layouts.tileExtraBytes / pixelBytes);
  const bool draws = expected.kind == Kind::CopyA || expected.kind == Kind::CopyB ||
                     (expected.kind == Kind::Composition && !expected.masked);
  if (expected.kind == Kind::Empty) {
    if (answer != 1 || !tile.unchanged()) finding("an empty window in a tile");
    return;
  }
  if (!draws || !held) {
    if (answer != -1 || !tile.unchanged()) finding("a tile call not refused untouched");
    return;
  }
  if (answer != 1) finding("a drawing tile call did not answer 1");
  for (size_t row = 0; row < tileRows; ++row) {
    for (size_t column = 0; column * pixelBytes < tilePitch; ++column) {
      const int64_t x = layouts.tileX + static_cast<int64_t>(column);
      const int64_t y = layouts.tileY + static_cast<int64_t>(row);
      const size_t at = static_cast<size_t>(static_cast<int64_t>(tileFirstRow) +
                                            static_cast<int64_t>(row) * tileStep) +
                        column * pixelBytes;
      const size_t bytes = std::min(pixelBytes, tilePitch - column * pixelBytes);
      const bool inWindow = x >= left && x < left + window.width && y >= top &&
                            y < top + window.height && bytes == pixelBytes;
      const uint8_t* want = inWindow
                                ? &wantedOutput[static_cast<size_t>(static_cast<int64_t>(firstRow) +
                                                                    y * call.rowPitch) +
                                                static_cast<size_t>(x) * pixelBytes]
                                : &tile.before[at];
      if (std::memcmp(tile.buffer.data() + at, want, bytes) != 0) {
        finding(inWindow ? "a tile's window differs from the whole frame"
                         : "a tile written outside the window");
      }
    }
  }
}

// A pitch whose `rows` rows, at its sign, lie in no address space; a single row, never stepped
// by, takes any pitch.
int64_t pitchBeyondMemory(int choice, uint64_t rows, bool falling) {
  constexpr int64_t Most = std::numeric_limits<int64_t>::max();
  switch (choice) {
    case 1:
      return falling ? -Most : Most;
    case 2:
      return falling ? -(int64_t{1} << 62) : int64_t{1} << 62;
    case 3: {
      // Just past a ptrdiff_t for this many rows.
      const int64_t least = rows <= 1 ? Most : Most / static_cast<int64_t>(rows) + 1;
      return falling ? -least : least;
    }
    default:
      return std::numeric_limits<int64_t>::min();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const auto frameWidth = input.ConsumeIntegralInRange<int32_t>(1, 48);
  const auto frameRows = input.ConsumeIntegralInRange<int32_t>(1, 16);
  const auto placement = input.ConsumeBool() ? GuardedBuffer::Placement::FlushStart
                                             : GuardedBuffer::Placement::FlushEnd;
  const uint32_t noiseSeed = input.ConsumeIntegral<uint32_t>();

  ds::CallFrames frames{.frameWidth = frameWidth};
  // Mostly inside the frame, sometimes a little outside it, to be refused.
  ds::CallRegion region;
  region.x = input.ConsumeIntegralInRange<int32_t>(-1, frameWidth);
  region.y = input.ConsumeIntegralInRange<int32_t>(-1, frameRows);
  region.width = input.ConsumeIntegralInRange<int32_t>(-1, frameWidth + 1);
  region.height = input.ConsumeIntegralInRange<int32_t>(-1, frameRows);
  if (region.y >= 0 && region.height > 0 && region.y + region.height > frameRows) {
    // Rows past the frame are the host's promise to keep, not something a call can show.
    region.height = frameRows - region.y;
  }
  const int nullOrWidth = input.ConsumeIntegralInRange<int>(0, 15);
  switch (nullOrWidth) {
    case 3:
      frames.frameWidth = -input.ConsumeIntegralInRange<int32_t>(0, 3);
      break;
    case 4:
      frames.frameWidth = input.ConsumeIntegralInRange<int32_t>(1, frameWidth);
      break;
    default:
      break;
  }
  ds::CallSettings settings;
  settings.progress = progressFrom(input);
  settings.direction = input.ConsumeIntegral<uint32_t>();
  settings.options = input.ConsumeIntegral<uint32_t>();
  settings.compositeValue = input.ConsumeIntegral<uint32_t>();
  settings.maskValue = input.ConsumeBool() ? input.ConsumeIntegral<uint32_t>() : 0;
  settings.hostContext = input.ConsumeIntegral<uint32_t>();
  if (!input.ConsumeBool()) settings.options &= ~ds::OptHostMask;  // reach the direct path often

  // Masked calls go either to the real services (our global memory layer and stand-in host
  // library) or to recorders that can fail any allocation or lock and answer as told.
  const bool recorded = input.ConsumeBool();
  ds::test::RecordingMemory memory;
  ds::test::RecordingHost host(memory);
  switch (input.ConsumeIntegralInRange<int>(0, 9)) {
    case 1:
    case 2:
    case 3:
      memory.failAlloc = input.ConsumeIntegralInRange<int>(1, 3);
      break;
    case 4:
    case 5:
    case 6:
      memory.failLock = input.ConsumeIntegralInRange<int>(1, 3);
      break;
    default:
      break;
  }
  host.prepareAnswer = input.ConsumeBool() ? input.ConsumeIntegral<int32_t>()
                                           : input.ConsumeIntegralInRange<int32_t>(-1, 1);
  host.compositeAnswer = input.ConsumeIntegral<int32_t>();
  const ds::MaskedServices services{&memory, &host};

  // Read last, so that inputs from before there were other layouts draw as they did: 3-byte
  // rows at rowPitchFor, rising, the whole region.
  const uint32_t bytesPerPixel = PixelSizes[input.ConsumeIntegralInRange<size_t>(0, 7)];
  const auto extraRowBytes = input.ConsumeIntegralInRange<size_t>(0, 9);
  const bool fallingRows = input.ConsumeBool();
  std::optional<ds::RenderWindow> window;
  if (input.ConsumeBool() && region.width >= 0 && region.height >= 0) {
    ds::RenderWindow part;
    part.x = input.ConsumeIntegralInRange<int32_t>(-1, region.width);
    part.y = input.ConsumeIntegralInRange<int32_t>(-1, region.height);
    part.width = input.ConsumeIntegralInRange<int32_t>(-1, region.width + 1);
    part.height = input.ConsumeIntegralInRange<int32_t>(-1, region.height + 1);
    window = part;
  }
  // Absent from every input made before there were such layouts.
  std::optional<OwnLayouts> ownLayouts;
  if (input.ConsumeBool()) {
    OwnLayouts layouts;
    layouts.sourceBExtraBytes = input.ConsumeIntegralInRange<size_t>(0, 9);
    layouts.sourceBFalling = input.ConsumeBool();
    layouts.tileX = input.ConsumeIntegralInRange<int32_t>(0, frameWidth);
    layouts.tileY = input.ConsumeIntegralInRange<int32_t>(0, frameRows);
    layouts.tilePitchPixels = input.ConsumeIntegralInRange<int32_t>(1, frameWidth + 1);
    layouts.tileExtraBytes = input.ConsumeIntegralInRange<size_t>(0, 9);
    layouts.tileFalling = input.ConsumeBool();
    ownLayouts = layouts;
  }
  // Absent from every input made before outputs could lie over a source: where the output lies
  // (its own buffer, sourceA's or sourceB's) and how far it is moved from that source's first
  // byte, either way; then a pitch stated beyond any address space (0: the frames' own).
  const int outputIn = input.ConsumeIntegralInRange<int>(0, 2);
  const auto movedRows = input.ConsumeIntegralInRange<int32_t>(-frameRows, frameRows);
  const auto movedPixels = input.ConsumeIntegralInRange<int32_t>(-frameWidth, frameWidth);
  const auto movedBytes = input.ConsumeIntegralInRange<int32_t>(-3, 3);
  const int farPitch = input.ConsumeIntegralInRange<int>(0, 4);

  const size_t rowPitch =
      static_cast<size_t>(ds::rowPitchFor(frameWidth, bytesPerPixel)) + extraRowBytes;
  const size_t frameBytes = rowPitch * frameRows;
  // Bytes from the holding source's first byte to the output's, and the room the two take.
  const ptrdiff_t moved = ptrdiff_t{movedRows} * static_cast<ptrdiff_t>(rowPitch) +
                          ptrdiff_t{movedPixels} * bytesPerPixel + movedBytes;
  const size_t movedMagnitude = static_cast<size_t>(moved < 0 ? -moved : moved);
  const size_t outputOffset = outputIn != 0 && moved > 0 ? movedMagnitude : 0;
  const size_t sourceOffset = outputIn != 0 && moved < 0 ? movedMagnitude : 0;
  std::mt19937 random(noiseSeed);
  ds::fuzz::NoiseFrame output(frameBytes, placement, random);
  ds::fuzz::NoiseFrame sourceA(frameBytes + (outputIn == 1 ? movedMagnitude : 0), placement,
                               random);
  ds::fuzz::NoiseFrame sourceB(frameBytes + (outputIn == 2 ? movedMagnitude : 0), placement,
                               random);
  ds::fuzz::NoiseFrame& holder = outputIn == 1 ? sourceA : outputIn == 2 ? sourceB : output;
  // Falling rows are handed over from the last row in memory.
  const size_t firstRow = fallingRows ? (static_cast<size_t>(frameRows) - 1) * rowPitch : 0;
  frames.output = nullOrWidth == 0 ? nullptr : holder.buffer.data() + outputOffset + firstRow;
  frames.sourceA = nullOrWidth == 1
                       ? nullptr
                       : sourceA.buffer.data() + (outputIn == 1 ? sourceOffset : 0) + firstRow;
  frames.sourceB = nullOrWidth == 2
                       ? nullptr
                       : sourceB.buffer.data() + (outputIn == 2 ? sourceOffset : 0) + firstRow;
  frames.bytesPerPixel = bytesPerPixel;
  // A stated width brings its own pitch, as a record's does.
  const auto pitch = frames.frameWidth <= 0 ? int64_t{0}
                     : frames.frameWidth == frameWidth
                         ? static_cast<int64_t>(rowPitch)
                         : static_cast<int64_t>(ds::rowPitchFor(frames.frameWidth, bytesPerPixel));
  frames.rowPitch = fallingRows ? -pitch : pitch;
  if (farPitch != 0) {
    const uint64_t rows =
        uint64_t{static_cast<uint32_t>(region.y)} + static_cast<uint32_t>(region.height);
    frames.rowPitch = pitchBeyondMemory(farPitch, rows, fallingRows);
  }
  const ds::TransitionCall call = ds::makeTransitionCall(frames, region, settings, window);

  const ReferenceFrame expected = ds::test::referenceFrame(call);
  // A stated pitch lays out no frame of its own: the whole frames' calls are enough there.
  if (ownLayouts && farPitch == 0) {
    checkOwnLayouts(call, expected, *ownLayouts, sourceB,
                    ds::test::referenceOutput(call, expected, output.before, firstRow), firstRow,
                    (outputIn == 2 ? sourceOffset : 0) + firstRow, frameRows, random);
  }
  const int32_t answer = ds::renderTransition(call, recorded ? &services : nullptr);
  // A source holding the output is checked as the output is.
  if ((&holder != &sourceA && !sourceA.unchanged()) ||
      (&holder != &sourceB && !sourceB.unchanged())) {
    finding("a source changed");
  }
  if (&holder != &output && !output.unchanged())
    finding("an output buffer not handed over written");
  if (!memory.everythingReleased()) finding("a block was not released");
  for (const std::string& event : memory.events()) {
    if (event.find('(') != std::string::npos) finding("global memory misused");
  }

  using Kind = ReferenceFrame::Kind;
  const bool masked = expected.kind == Kind::Composition && expected.masked;
  if (!masked && memory.blockCount() + static_cast<int>(memory.requests().size()) != 0) {
    finding("memory requested off the masked path");
  }
  // The host library's blocks are sized in 32 bits: a stated pitch of a single row may make a
  // work frame larger than that, and the call is refused before anything is obtained.
  const auto maskedPitch = static_cast<uint64_t>(call.rowPitch);  // positive on the masked path
  if (masked && (maskedPitch > UINT32_MAX ||
                 maskedPitch * static_cast<uint32_t>(call.regionHeight) > UINT32_MAX)) {
    if (answer != -1 || !holder.unchanged() || !memory.requests().empty()) {
      finding("a masked call too large for 32-bit blocks not refused untouched");
    }
    return 0;
  }
  if (masked && recorded) {
    checkRecordedHandover(call, expected, memory, host, answer);
    if (!holder.unchanged()) finding("output written by someone other than the host");
    return 0;
  }
  if (expected.kind == Kind::Invalid || expected.kind == Kind::Empty) {
    if (answer != (expected.kind == Kind::Empty ? 1 : -1)) finding("wrong answer for no drawing");
    if (!holder.unchanged()) finding("output written by a call that draws nothing");
    return 0;
  }
  if (answer != 1) finding("a drawing call did not answer 1");
  const std::vector<uint8_t> wantedOutput =
      ds::test::referenceOutput(call, expected, holder.before, outputOffset + firstRow);
  if (std::memcmp(holder.buffer.data(), wantedOutput.data(), wantedOutput.size()) != 0) {
    finding(&holder == &output ? "output differs from the reference"
                               : "an output over a source differs from the reference");
  }
  return 0;
}
