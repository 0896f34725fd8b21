// The typed entry on its own: the layouts only a typed call can state. Every other call of it is
// a shared case (support/call_cases), made in each layout the core draws.
#include "render/transition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "interface/effect_bits.h"
#include "render/frame_view.h"
#include "render/row_stores.h"
#include "render/transition_call.h"
#include "tests/support/call_cases.h"
#include "tests/support/reference.h"
#include "tests/support/seeded_rounds.h"
#include "tests/support/test_frames.h"

namespace ds::test {
namespace {

TEST(TransitionLayouts, OverlappingOrUnknownLayoutsAreRefusedUntouched) {
  TestFrames frames(9, 8, 4, FrameLayout{4, 0});
  // Rows that fall from each frame's first row further than the lowest of the frames lies above
  // address 0.
  const uintptr_t highest = std::max({reinterpret_cast<uintptr_t>(frames.output()),
                                      reinterpret_cast<uintptr_t>(frames.sourceA()),
                                      reinterpret_cast<uintptr_t>(frames.sourceB())});
  const auto pastZero = -static_cast<int64_t>(highest / 4);
  const struct {
    const char* name;
    int64_t rowPitch;
    uint32_t bytesPerPixel;
    int32_t frameWidth;
  } cases[] = {
      {"pitch one byte short of the row", 9 * 4 - 1, 4, 9},
      {"falling pitch one byte short of the row", -(9 * 4 - 1), 4, 9},
      {"no pitch", 0, 4, 9},
      {"no pixel size", 9 * 4, 0, 9},
      {"5-byte pixels", 9 * 4, 5, 9},
      {"7-byte pixels", 9 * 7, 7, 9},
      {"32-byte pixels", 9 * 32, 32, 9},
      {"pitch whose rows pass the address space", int64_t{1} << 62, 4, 9},
      {"falling pitch whose rows pass a ptrdiff_t", -(int64_t{1} << 62), 4, 9},
      {"falling rows that pass address 0", pastZero, 4, 9},
      {"the most negative pitch", std::numeric_limits<int64_t>::min(), 4, 9},
      {"a frame far wider than its pitch", 9 * 4, 4, INT32_MAX},
  };
  for (const auto& c : cases) {
    for (float progress : {0.0f, 0.5f, 1.0f}) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << progress);
      TransitionCall call = frames.call({1, 2, 7, 5}, progress, CornerX0Y0);
      call.rowPitch = c.rowPitch;
      call.bytesPerPixel = c.bytesPerPixel;
      call.frameWidth = c.frameWidth;
      EXPECT_EQ(renderTransition(call), -1);
      EXPECT_TRUE(frames.untouched());
    }
  }
}

// Rows of a frame in a buffer of their own: `rows` rows `pitch` bytes apart from row 0, which is
// the buffer's last row when the pitch is negative.
struct OwnRows {
  std::vector<uint8_t> bytes;
  int64_t pitch = 0;

  OwnRows(int32_t rows, int64_t rowPitch, uint8_t fill)
      : bytes(static_cast<size_t>(rows) * static_cast<size_t>(std::abs(rowPitch)), fill),
        pitch(rowPitch) {}
  uint8_t* row(int32_t y) {
    const size_t step = static_cast<size_t>(std::abs(pitch));
    const size_t rows = bytes.size() / step;
    return bytes.data() +
           (pitch < 0 ? rows - 1 - static_cast<size_t>(y) : static_cast<size_t>(y)) * step;
  }
};

// The pitch of rows of `rowBytes` bytes, padded by up to three pixels and a few bytes, rising
// or falling.
int64_t randomPitch(std::mt19937& random, size_t rowBytes, uint32_t bytesPerPixel) {
  const auto pitch = static_cast<int64_t>(rowBytes + (random() % 4) * bytesPerPixel + random() % 3);
  return random() % 2 ? -pitch : pitch;
}

// Sources and output each in a layout of their own, the output only a tile of the frame: a window
// of the tile shows what the whole frame shows there, and nothing else of the tile is written,
// also where the window is a band of a render large enough to be streamed.
TEST(TransitionLayouts, FramesOfTheirOwnLayoutsAndAPlacedTileDrawAsTheWholeFrame) {
  runSeededRounds(300, [](std::mt19937& random, int64_t) {
    const uint32_t pixelBytes = DrawnPixelSizes[random() % std::size(DrawnPixelSizes)];
    const auto width = static_cast<int32_t>(1 + random() % 40);
    const auto rows = static_cast<int32_t>(1 + random() % 30);
    const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
    const float progress = random() % 8 == 0 ? static_cast<float>(random() % 2)
                                             : static_cast<float>(random() % 1000) / 1000.0f;
    const uint32_t direction = Corners[random() % 4];
    const uint32_t options = random() % 2 ? OptReverse : 0u;

    std::vector<uint8_t> packedA(rowBytes * static_cast<size_t>(rows));
    std::vector<uint8_t> packedB(packedA.size());
    for (auto& byte : packedA) byte = static_cast<uint8_t>(random());
    for (auto& byte : packedB) byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> packedOutput(packedA.size());
    const TransitionCall whole =
        makeTransitionCall({packedOutput.data(), packedA.data(), packedB.data(), width,
                            static_cast<int64_t>(rowBytes), pixelBytes},
                           wholeFrame(width, rows),
                           {.progress = progress, .direction = direction, .options = options});
    const std::vector<uint8_t> expected = referenceFrame(whole).regionPixels;
    ASSERT_EQ(expected.size(), packedA.size());

    OwnRows sourceA(rows, randomPitch(random, rowBytes, pixelBytes), 0);
    OwnRows sourceB(rows, randomPitch(random, rowBytes, pixelBytes), 0);
    for (int32_t y = 0; y < rows; ++y) {
      std::copy_n(&packedA[static_cast<size_t>(y) * rowBytes], rowBytes, sourceA.row(y));
      std::copy_n(&packedB[static_cast<size_t>(y) * rowBytes], rowBytes, sourceB.row(y));
    }
    const RenderWindow tile{static_cast<int32_t>(random() % width),
                            static_cast<int32_t>(random() % rows), 0, 0};
    const auto tileWidth = static_cast<int32_t>(1 + random() % (width - tile.x));
    const auto tileRows = static_cast<int32_t>(1 + random() % (rows - tile.y));
    const size_t tileBytes = static_cast<size_t>(tileWidth) * pixelBytes;
    OwnRows output(tileRows, randomPitch(random, tileBytes, pixelBytes), 0xA5);
    const std::vector<uint8_t> before = output.bytes;
    RenderWindow window;
    window.x = tile.x + static_cast<int32_t>(random() % tileWidth);
    window.y = tile.y + static_cast<int32_t>(random() % tileRows);
    window.width = static_cast<int32_t>(random() % (tile.x + tileWidth - window.x + 1));
    window.height = static_cast<int32_t>(random() % (tile.y + tileRows - window.y + 1));

    CallFrames frames{output.row(0), sourceA.row(0), sourceB.row(0),
                      width,         sourceA.pitch,  pixelBytes};
    frames.sourceBRowPitch = sourceB.pitch;
    frames.outputPlacement = OutputPlacement{tile.x, tile.y, output.pitch};
    TransitionCall call = makeTransitionCall(
        frames, wholeFrame(width, rows),
        {.progress = progress, .direction = direction, .options = options}, window);
    // Half the windows as bands of a render too large for the caches: streamed, the same bytes.
    if (random() % 2 == 0) call.outputBytesInAll = StreamingThresholdBytes * 4;
    ASSERT_EQ(renderTransition(call), 1);
    for (int32_t y = 0; y < tileRows; ++y) {
      for (int32_t x = 0; x < tileWidth; ++x) {
        const int32_t frameX = tile.x + x;
        const int32_t frameY = tile.y + y;
        const bool inWindow = frameX >= window.x && frameX < window.x + window.width &&
                              frameY >= window.y && frameY < window.y + window.height;
        const uint8_t* got = output.row(y) + static_cast<size_t>(x) * pixelBytes;
        const uint8_t* want = inWindow ? &expected[static_cast<size_t>(frameY) * rowBytes +
                                                   static_cast<size_t>(frameX) * pixelBytes]
                                       : &before[static_cast<size_t>(got - output.bytes.data())];
        ASSERT_TRUE(std::equal(got, got + pixelBytes, want))
            << "pixel " << frameX << "," << frameY << (inWindow ? " in" : " outside")
            << " the window";
      }
    }
    // The padding of the tile's rows is never written.
    for (int32_t y = 0; y < tileRows; ++y) {
      const uint8_t* padding = output.row(y) + tileBytes;
      const size_t paddingBytes = static_cast<size_t>(std::abs(output.pitch)) - tileBytes;
      ASSERT_TRUE(
          std::all_of(padding, padding + paddingBytes, [](uint8_t b) { return b == 0xA5; }));
    }
  });
}

// A placed output must hold the window, and the host library composes only frames sharing one
// layout: anything else is refused before a byte is written.
TEST(TransitionLayouts, APlacedOutputThatDoesNotHoldTheWindowIsRefusedUntouched) {
  const int64_t pitch = 9 * 4;
  const struct {
    const char* name;
    OutputPlacement placement;
    RenderWindow window;
  } cases[] = {
      {"window starting left of the output", {3, 2, pitch}, {2, 2, 3, 3}},
      {"window starting below the output's first row", {3, 2, pitch}, {3, 1, 3, 3}},
      {"window wider than the output's rows", {3, 0, 4 * 4}, {3, 0, 5, 3}},
      {"negative place", {-1, 0, pitch}, {0, 0, 3, 3}},
  };
  TestFrames frames(9, 8, 4, FrameLayout{4, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransitionCall call = frames.call({0, 0, 9, 8}, 0.5f, CornerX0Y0, 0, c.window);
    call.outputPlacement = c.placement;
    EXPECT_EQ(renderTransition(call), -1);
    EXPECT_TRUE(frames.untouched());
  }
  // The host library takes one pitch for all three frames: a call it would compose is refused
  // once a frame has a layout of its own.
  TestFrames bitmaps(9, 8, 4, FrameLayout{3, 0});
  const auto bitmapPitch = static_cast<int64_t>(bitmaps.rowPitch());
  for (const bool placed : {false, true}) {
    SCOPED_TRACE(placed ? "placed output" : "own pitch of sourceB");
    TransitionCall call = bitmaps.call({0, 0, 9, 8}, 0.5f, CornerX0Y0, 0x10);
    call.maskValue = 1;
    if (placed) call.outputPlacement = OutputPlacement{0, 0, bitmapPitch};
    if (!placed) call.sourceBRowPitch = bitmapPitch;
    EXPECT_EQ(renderTransition(call), -1);
    EXPECT_TRUE(bitmaps.untouched());
  }
}

}  // namespace
}  // namespace ds::test
