#include "tests/support/reference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ds::test {

uint64_t referenceSampleIndex(uint64_t index, uint64_t sourceSize, uint64_t destinationSize) {
  const uint64_t step = sourceSize * 256 / destinationSize;
  return index * step / 256;
}

void referenceScale(uint32_t bytesPerPixel, const uint8_t* source, ptrdiff_t sourcePitch,
                    uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                    ptrdiff_t destinationPitch, int32_t destinationWidth,
                    int32_t destinationHeight) {
  if (destinationWidth <= 0 || destinationHeight <= 0) return;
  for (int32_t i = 0; i < destinationHeight; ++i) {
    const auto row =
        static_cast<ptrdiff_t>(referenceSampleIndex(i, sourceHeight, destinationHeight));
    for (int32_t j = 0; j < destinationWidth; ++j) {
      const uint64_t column = referenceSampleIndex(j, sourceWidth, destinationWidth);
      for (uint32_t k = 0; k < bytesPerPixel; ++k) {
        destination[i * destinationPitch + j * bytesPerPixel + k] =
            source[row * sourcePitch + static_cast<ptrdiff_t>(column * bytesPerPixel + k)];
      }
    }
  }
}

ReferenceFrame referenceFrame(const TransitionCall& call) {
  ReferenceFrame frame;
  const int64_t W = call.frameWidth;
  const uint32_t n = call.bytesPerPixel;
  const std::vector<uint32_t> sizes = {1, 2, 3, 4, 6, 8, 12, 16};
  // The pitch's size, INT64_MIN's too.
  const uint64_t pitchBytes = call.rowPitch < 0 ? 0 - static_cast<uint64_t>(call.rowPitch)
                                                : static_cast<uint64_t>(call.rowPitch);
  if (call.output == nullptr || call.sourceA == nullptr || call.sourceB == nullptr || W <= 0 ||
      std::find(sizes.begin(), sizes.end(), n) == sizes.end() || pitchBytes < uint64_t(W) * n ||
      call.regionX < 0 || call.regionY < 0 || call.regionWidth < 0 || call.regionHeight < 0 ||
      int64_t{call.regionX} + call.regionWidth > W) {
    return frame;
  }
  const RenderWindow window =
      call.window.value_or(RenderWindow{0, 0, call.regionWidth, call.regionHeight});
  if (window.x < 0 || window.y < 0 || window.width < 0 || window.height < 0 ||
      int64_t{window.x} + window.width > call.regionWidth ||
      int64_t{window.y} + window.height > call.regionHeight) {
    return frame;
  }
  const uint64_t rows =
      uint64_t{static_cast<uint32_t>(call.regionY)} + static_cast<uint32_t>(call.regionHeight);
  // Rows rising or falling: all of them within a ptrdiff_t, the last one at or above address 0
  // and at or below the last address in every frame. A region whose rows would lie beyond this
  // process's address space lies in no frame either; one of no rows lies anywhere.
  if (rows > 0 && (pitchBytes > PTRDIFF_MAX || rows > PTRDIFF_MAX / pitchBytes)) return frame;
  for (const uint8_t* first :
       {static_cast<const uint8_t*>(call.output), call.sourceA, call.sourceB}) {
    const auto address = reinterpret_cast<uintptr_t>(first);
    const uint64_t lastRow = rows > 0 ? (rows - 1) * pitchBytes : 0;
    if (call.rowPitch < 0 ? lastRow > address : lastRow > UINTPTR_MAX - address) return frame;
  }
  const int32_t w = call.regionWidth;
  const int32_t h = call.regionHeight;
  if (window.width == 0 || window.height == 0) {
    frame.kind = ReferenceFrame::Kind::Empty;
    return frame;
  }
  const auto pitch = static_cast<ptrdiff_t>(call.rowPitch);
  auto pixelOf = [&](const uint8_t* source, int32_t x, int32_t y) {
    return source + (ptrdiff_t{call.regionY} + y) * pitch +
           static_cast<ptrdiff_t>(n) * (ptrdiff_t{call.regionX} + x);
  };
  frame.regionPixels.assign(static_cast<size_t>(w) * h * n, 0);
  auto put = [&](int32_t x, int32_t y, const uint8_t* pixel) {
    std::memcpy(&frame.regionPixels[(static_cast<size_t>(y) * w + x) * n], pixel, n);
  };

  const float p = call.progress;
  uint32_t bits;
  std::memcpy(&bits, &p, 4);
  const uint8_t* copied = nullptr;
  if (std::isnan(p) || p <= 0.0f) {
    frame.kind = ReferenceFrame::Kind::CopyA;
    copied = call.sourceA;
  } else if (bits == 0x3F800000u || p > 1.0f) {
    frame.kind = ReferenceFrame::Kind::CopyB;
    copied = call.sourceB;
  }
  if (copied != nullptr) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) put(x, y, pixelOf(copied, x, y));
    return frame;
  }

  frame.kind = ReferenceFrame::Kind::Composition;
  frame.masked = call.maskValue != 0 || (call.options & 0x70) != 0;
  // The host library composes whole regions of 3-byte frames, at a positive pitch.
  if (frame.masked && (n != 3 || call.rowPitch < 0 || window.x != 0 || window.y != 0 ||
                       window.width != w || window.height != h)) {
    frame = ReferenceFrame{};
    return frame;
  }
  const uint32_t d = call.direction;
  const uint32_t corner = (d & 0x40)   ? 0x40
                          : (d & 0x80) ? 0x80
                          : (d & 0x10) ? 0x10
                          : (d & 0x20) ? 0x20
                                       : 0x40;
  const int32_t cw = static_cast<int32_t>(std::trunc(double(w) * double(p)));
  const int32_t ch = static_cast<int32_t>(std::trunc(double(h) * double(p)));
  int32_t splitX = 0, splitY = 0;
  switch (corner) {
    case 0x40:
      splitX = cw;
      splitY = ch;
      break;
    case 0x80:
      splitX = cw;
      splitY = h - ch;
      break;
    case 0x10:
      splitX = w - cw;
      splitY = ch;
      break;
    default:
      splitX = w - cw;
      splitY = h - ch;
      break;
  }
  const bool reverse = (call.options & 1) != 0;
  if (reverse) {
    splitX = w - splitX;
    splitY = h - splitY;
  }
  const bool left = corner == 0x40 || corner == 0x80;
  const bool top = corner == 0x40 || corner == 0x10;
  frame.splitX = splitX;
  frame.splitY = splitY;
  frame.stretchX = left ? 0 : splitX;
  frame.stretchWidth = left ? splitX : w - splitX;
  frame.stretchY = top ? 0 : splitY;
  frame.stretchHeight = top ? splitY : h - splitY;
  const uint8_t* background = reverse ? call.sourceB : call.sourceA;
  const uint8_t* stretched = reverse ? call.sourceA : call.sourceB;
  frame.coverage.assign(static_cast<size_t>(w) * h, 255);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const int32_t sx = x - frame.stretchX;
      const int32_t sy = y - frame.stretchY;
      if (sx >= 0 && sx < frame.stretchWidth && sy >= 0 && sy < frame.stretchHeight) {
        const auto column = static_cast<int32_t>(referenceSampleIndex(sx, w, frame.stretchWidth));
        const auto row = static_cast<int32_t>(referenceSampleIndex(sy, h, frame.stretchHeight));
        put(x, y, pixelOf(stretched, column, row));
        frame.coverage[static_cast<size_t>(y) * w + x] = 0;
      } else {
        put(x, y, pixelOf(background, x, y));
      }
    }
  }
  return frame;
}

std::vector<uint8_t> referenceBorderWeights(const std::vector<uint8_t>& coverage, int32_t w,
                                            int32_t h, uint32_t borderWidth) {
  std::vector<uint8_t> weights(static_cast<size_t>(w) * h, 0);
  if (borderWidth == 0) return weights;
  auto background = [&](int64_t x, int64_t y) {
    return x >= 0 && x < w && y >= 0 && y < h && coverage[static_cast<size_t>(y * w + x)] != 0;
  };
  const int64_t steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (background(x, y)) continue;
      int64_t nearest = INT64_MAX;
      for (const auto& step : steps) {
        for (int64_t d = 1; d <= std::max(w, h); ++d) {
          if (background(x + d * step[0], y + d * step[1])) {
            nearest = std::min(nearest, d);
            break;
          }
        }
      }
      if (nearest > int64_t{borderWidth}) continue;
      const int64_t width = borderWidth;
      const int64_t rounded = (2 * 255 * (width - nearest + 1) + width) / (2 * width);
      weights[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::max<int64_t>(rounded, 1));
    }
  }
  return weights;
}

std::vector<uint8_t> referenceHostOutput(const std::vector<uint8_t>& composition,
                                         const std::vector<uint8_t>& coverage, int32_t w, int32_t h,
                                         uint32_t borderWidth, uint32_t colour, bool soft) {
  std::vector<uint8_t> output = composition;
  const std::vector<uint8_t> weights = referenceBorderWeights(coverage, w, h, borderWidth);
  const uint8_t bgr[3] = {static_cast<uint8_t>(colour & 0xFF),
                          static_cast<uint8_t>((colour >> 8) & 0xFF),
                          static_cast<uint8_t>((colour >> 16) & 0xFF)};
  for (size_t i = 0; i < weights.size(); ++i) {
    const double weight = weights[i];
    if (weight == 0) continue;
    for (int c = 0; c < 3; ++c) {
      uint8_t& byte = output[3 * i + c];
      byte = soft ? static_cast<uint8_t>(
                        std::floor((bgr[c] * weight + byte * (255.0 - weight)) / 255.0 + 0.5))
                  : bgr[c];
    }
  }
  return output;
}

std::vector<uint8_t> referenceRegionShown(const TransitionCall& call, const ReferenceFrame& frame) {
  if (!frame.masked) return frame.regionPixels;
  return referenceHostOutput(frame.regionPixels, frame.coverage, call.regionWidth,
                             call.regionHeight, call.maskValue, call.compositeValue,
                             (call.options & 0x70) != 0);
}

std::vector<uint8_t> referenceRegionShown(const TransitionCall& call) {
  return referenceRegionShown(call, referenceFrame(call));
}

std::vector<uint8_t> referenceOutput(const TransitionCall& call, const ReferenceFrame& frame,
                                     std::vector<uint8_t> before, size_t outputOffset) {
  const std::vector<uint8_t> regionPixels = referenceRegionShown(call, frame);
  if (regionPixels.empty()) return before;
  const RenderWindow window =
      call.window.value_or(RenderWindow{0, 0, call.regionWidth, call.regionHeight});
  const auto pitch = static_cast<ptrdiff_t>(call.rowPitch);
  const size_t pixelBytes = call.bytesPerPixel;
  const size_t rowBytes = pixelBytes * static_cast<size_t>(call.regionWidth);
  const size_t windowBytes = pixelBytes * static_cast<size_t>(window.width);
  for (int32_t y = window.y; y < window.y + window.height; ++y) {
    const ptrdiff_t row = static_cast<ptrdiff_t>(outputOffset) + (call.regionY + y) * pitch;
    std::memcpy(&before[static_cast<size_t>(row) +
                        pixelBytes * static_cast<size_t>(call.regionX + window.x)],
                &regionPixels[y * rowBytes + pixelBytes * window.x], windowBytes);
  }
  return before;
}

}  // namespace ds::test
