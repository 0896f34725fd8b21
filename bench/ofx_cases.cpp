#include "bench/ofx_cases.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/frame_floors.h"
#include "interface/corner_names.h"
#include "interface/effect_bits.h"
#include "render/transition.h"
#include "render/transition_call.h"
#include "tests/support/scale_shapes.h"

namespace ds::bench {
namespace {

// RGBA of bytes and of floats: the pixels editors hand over most, and the narrowest and widest
// the door takes.
struct OfxBenchFormat {
  const char* prefix;
  const char* depth;
  uint32_t bytesPerPixel;
};
constexpr OfxBenchFormat OfxBenchFormats[] = {{"ofx32", ofx::BitDepthByte, 4},
                                              {"ofx128", ofx::BitDepthFloat, 16}};

// A quarter of the frame (half its columns, half its rows) as one render window, its left and its
// top edge on screen this many quarters of the frame's width and height in.
struct QuarterWindow {
  const char* name;
  int32_t leftQuarters;
  int32_t topQuarters;
};
constexpr QuarterWindow QuarterWindows[] = {{"top-left", 0, 0}, {"middle", 1, 1}};

ofx::RectI windowOf(const QuarterWindow& window, int32_t w, int32_t h) {
  const int32_t left = w * window.leftQuarters / 4;
  const int32_t top = h - h * window.topQuarters / 4;  // OFX rows count up from the bottom
  return {left, top - h / 2, left + w / 2, top};
}

// The value of the door's corner choice: its index in ScreenCorners.
int cornerChoiceOf(uint32_t bit) {
  for (size_t i = 0; i < std::size(ScreenCorners); ++i) {
    if (cornerBit(ScreenCorners[i], RowOrder::BottomUp) == bit) return static_cast<int>(i);
  }
  throw std::invalid_argument("no corner has bit " + std::to_string(bit));
}

test::OfxHandedImage imageOf(uint8_t* data, const Frames& f, const char* depth) {
  test::OfxHandedImage image;
  image.data = data;
  image.bounds = {0, 0, f.width, f.height};
  image.rowBytes = static_cast<int>(f.rowPitch);
  image.depth = depth;
  image.components = ofx::ImageComponentRgba;
  return image;
}

// Written over the output before the check's render: what it must still hold outside the window.
constexpr uint8_t UntouchedByte = 0xa5;

}  // namespace

const std::string& ofxHostError() {
  static const std::string error = [] {
    try {
      test::useTheBuiltBundle();
      test::OfxHost::get();
      return std::string();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  }();
  return error;
}

OfxDoorRender::OfxDoorRender(const Frames& f, const OfxDoorSetting& setting)
    : instance_(ofx::ImageEffectContextTransition) {
  instance_.setImage(ofx::TransitionSourceFromClipName, imageOf(f.sourceA.get(), f, setting.depth));
  instance_.setImage(ofx::TransitionSourceToClipName, imageOf(f.sourceB.get(), f, setting.depth));
  instance_.setImage(ofx::OutputClipName, imageOf(f.output.get(), f, setting.depth));
  instance_.param(ofx::TransitionParamName).setDouble(setting.progress);
  instance_.param("corner").setInt(cornerChoiceOf(setting.cornerBit));
  instance_.param("reverse").setInt(setting.reverse ? 1 : 0);
  args_.window = setting.window;
}

std::unique_ptr<OfxDoorRender> OfxDoorRender::open(const Frames& f, const OfxDoorSetting& setting,
                                                   std::string& error) {
  error = ofxHostError();
  if (!error.empty()) return nullptr;
  try {
    return std::make_unique<OfxDoorRender>(f, setting);
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

ofx::Status OfxDoorRender::draw() const { return instance_.render(args_); }

std::string checkOfxFrame(const OfxDoorRender& door, Frames& f, const OfxDoorSetting& setting) {
  const uint32_t pixelBytes = f.bytesPerPixel;
  const TransitionCall whole = makeTransitionCall({.output = f.output.get(),
                                                   .sourceA = f.sourceA.get(),
                                                   .sourceB = f.sourceB.get(),
                                                   .frameWidth = f.width,
                                                   .rowPitch = static_cast<int64_t>(f.rowPitch),
                                                   .bytesPerPixel = pixelBytes},
                                                  wholeFrame(f.width, f.height),
                                                  {.progress = setting.progress,
                                                   .direction = setting.cornerBit,
                                                   .options = setting.reverse ? OptReverse : 0u});
  if (renderTransition(whole) < 0) return "the core refused the whole frame";
  std::vector<uint8_t> expected(f.bytes(), UntouchedByte);
  const ofx::RectI& window = setting.window;
  const size_t windowRowBytes = static_cast<size_t>(window.x2 - window.x1) * pixelBytes;
  for (int32_t y = window.y1; y < window.y2; ++y) {
    const size_t start = static_cast<size_t>(y) * f.rowPitch + size_t(window.x1) * pixelBytes;
    std::memcpy(&expected[start], f.output.get() + start, windowRowBytes);
  }
  std::memset(f.output.get(), UntouchedByte, f.bytes());
  if (door.draw() != ofx::StatOK) return "the door refused the render";
  return std::memcmp(expected.data(), f.output.get(), f.bytes()) == 0
             ? ""
             : "the door drew another frame than the core, or outside its window";
}

std::vector<OfxFrameCase> ofxFrameCases(int32_t w, int32_t h) {
  const std::string size = sizeName(w, h);
  std::vector<OfxFrameCase> cases;
  for (const OfxBenchFormat& format : OfxBenchFormats) {
    const std::string prefix = format.prefix;
    const uint32_t pixelBytes = format.bytesPerPixel;
    cases.push_back({prefix + "-memcpy/" + size, pixelBytes, std::nullopt,
                     [](Frames& f) { std::memcpy(f.output.get(), f.sourceA.get(), f.bytes()); }});
    // The 4-byte floors come with the frei0r module's frames.
    if (pixelBytes != Packed32BytesPerPixel) {
      for (FloorCase& floor : trafficFloorCases(w, h, pixelBytes)) {
        cases.push_back({std::move(floor.name), pixelBytes, std::nullopt, std::move(floor.draw)});
      }
    }
    test::forEachFrameCase([&](const test::FrameCase& c) {
      const std::string name = size + "/" + c.name();
      const float progress = c.progress.value;
      const OfxDoorSetting whole{format.depth, progress, c.reverse, c.corner.bit, {0, 0, w, h}};
      cases.push_back({prefix + "/" + name, pixelBytes, whole, nullptr});
      cases.push_back({prefix + "-bytes-only/" + name, pixelBytes, std::nullopt,
                       frameBytesDrawing(w, pixelBytes, progress, c.corner.bit, c.options())});
      for (const QuarterWindow& window : QuarterWindows) {
        OfxDoorSetting part = whole;
        part.window = windowOf(window, w, h);
        cases.push_back(
            {prefix + "-window-" + window.name + "/" + name, pixelBytes, part, nullptr});
      }
    });
  }
  return cases;
}

}  // namespace ds::bench
