/*
 * Builds the list of OpenFX cases and the means to run those that go through the door. A case
 * carries either door settings or a drawing function. For door settings, OfxDoorRender::open loads
 * the host on first use and binds an instance to the frames' buffers, checkOfxFrame compares one
 * render with the core's, and draw is then the call to time. The core, the door and the cross-fade
 * write the same output buffer, so the check has to copy the core's pixels out before the door
 * draws.
 */
#include "bench/ofx_cases.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/frame_floors.h"
#include "bench/thread_floors.h"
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

// Converts the on-screen quarters into a rectangle whose y grows upwards. For 1920x1080 the middle
// window has left 480 and top 1080 - 270 = 810, giving {480, 270, 1440, 810}; the top-left one
// gives {0, 540, 960, 1080}.
ofx::RectI windowOf(const QuarterWindow& window, int32_t w, int32_t h) {
  const int32_t left = w * window.leftQuarters / 4;
  const int32_t top = h - h * window.topQuarters / 4;  // OFX rows count up from the bottom
  return {left, top - h / 2, left + w / 2, top};
}

// The value of the door's corner choice: its index in ScreenCorners.
int cornerChoiceOf(uint32_t bit) {
  for (size_t i = 0; i < std::size(ScreenCorners); ++i) {
    // The frames' first row is the bottom one, so the bits are compared in bottom-up order; a bit
    // matching no corner throws instead of picking a default.
    if (cornerBit(ScreenCorners[i], RowOrder::BottomUp) == bit) return static_cast<int>(i);
  }
  throw std::invalid_argument("no corner has bit " + std::to_string(bit));
}

// Only describes the buffer, without copying pixels: `f` must outlive whatever uses the image. The
// positive row size makes the first row in memory the bottom one.
test::OfxHandedImage imageOf(uint8_t* data, const Frames& f, const char* depth) {
  test::OfxHandedImage image;
  image.data = data;
  image.bounds = {0, 0, f.width, f.height};
  image.rowBytes = static_cast<int>(f.rowPitch);
  image.depth = depth;
  image.components = ofx::ImageComponentRgba;
  return image;
}

// The thread counts the door and the cross-fade are timed on at 2160p, beside the 8-thread floor.
constexpr unsigned int DoorThreads = 8;
constexpr unsigned int CrossFadeThreads[] = {1, 8};
constexpr int32_t ThreadedFrameRows = 2160;

// One output row of the cross-fade at weight `toWeight` of 256 (bytes) or `to` (floats): each
// channel blended from the two sources, the per-pixel work any dissolve does.
void crossFadeRow(uint8_t* out, const uint8_t* from, const uint8_t* to, size_t bytes,
                  uint32_t toWeight) {
  // The weights add up to 256, so the shifted sum stays within 0 to 255. At weight 128, 10 and 20
  // give (1280 + 2560) >> 8 = 15.
  const uint32_t fromWeight = 256 - toWeight;
  for (size_t i = 0; i < bytes; ++i) {
    out[i] = static_cast<uint8_t>((from[i] * fromWeight + to[i] * toWeight) >> 8);
  }
}
// `floats` counts channels, not bytes, and results are not clamped.
void crossFadeRow(float* out, const float* from, const float* to, size_t floats, float toShare) {
  for (size_t i = 0; i < floats; ++i) out[i] = from[i] + (to[i] - from[i]) * toShare;
}

struct CrossFadeJob {
  Frames* frames;
  float progress;
};

// Band `band` of `bands`: consecutive rows, as the door splits a frame.
void crossFadeBand(unsigned int band, unsigned int bands, void* argument) {
  const auto& job = *static_cast<const CrossFadeJob*>(argument);
  Frames& f = *job.frames;
  // Each band ends where the next begins, so no row is skipped or drawn twice even when the height
  // does not divide evenly. Of 2160 rows in 8 bands, band 3 takes 810 up to but not including
  // 1080.
  const auto first = static_cast<size_t>(int64_t{f.height} * band / bands);
  const auto end = static_cast<size_t>(int64_t{f.height} * (band + 1) / bands);
  const size_t rowBytes = size_t(f.width) * f.bytesPerPixel;
  for (size_t y = first; y < end; ++y) {
    uint8_t* out = f.output.get() + y * f.rowPitch;
    const uint8_t* from = f.sourceA.get() + y * f.rowPitch;
    const uint8_t* to = f.sourceB.get() + y * f.rowPitch;
    if (f.bytesPerPixel == Packed32BytesPerPixel) {
      crossFadeRow(out, from, to, rowBytes, static_cast<uint32_t>(job.progress * 256.0f));
    } else {
      crossFadeRow(reinterpret_cast<float*>(out), reinterpret_cast<const float*>(from),
                   reinterpret_cast<const float*>(to), rowBytes / sizeof(float), job.progress);
    }
  }
}

DrawFrame crossFadeOnThreads(unsigned int threads) {
  return [threads](Frames& f) {
    // The job lives on this stack frame, which works because the OpenFX multiThread call returns
    // only once its threads have finished. One thread runs the band directly, without the suite.
    CrossFadeJob job{&f, 0.5f};
    if (threads == 1) {
      crossFadeBand(0, 1, &job);
    } else {
      test::hostMultiThreadSuite().multiThread(crossFadeBand, threads, &job);
    }
  };
}

// Written over the output before the check's render: what it must still hold outside the window.
constexpr uint8_t UntouchedByte = 0xa5;

}  // namespace

const std::string& ofxHostError() {
  // The static's initialiser runs once, so a failed load is not retried: later calls return the
  // same message.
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

// The clips receive pointers into `f`, which must therefore outlive this object. The thread count
// is only stored here; draw hands it to the host.
OfxDoorRender::OfxDoorRender(const Frames& f, const OfxDoorSetting& setting)
    : instance_(ofx::ImageEffectContextTransition) {
  instance_.setImage(ofx::TransitionSourceFromClipName, imageOf(f.sourceA.get(), f, setting.depth));
  instance_.setImage(ofx::TransitionSourceToClipName, imageOf(f.sourceB.get(), f, setting.depth));
  instance_.setImage(ofx::OutputClipName, imageOf(f.output.get(), f, setting.depth));
  instance_.param(ofx::TransitionParamName).setDouble(setting.progress);
  instance_.param("corner").setInt(cornerChoiceOf(setting.cornerBit));
  instance_.param("reverse").setInt(setting.reverse ? 1 : 0);
  args_.window = setting.window;
  threads_ = setting.threads;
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

ofx::Status OfxDoorRender::draw() const {
  // Set before each render because the offer is not tied to an instance: a case with 8 CPUs would
  // otherwise leave that count to the next one.
  test::offerThreads({.cpus = threads_});
  return instance_.render(args_);
}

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
  // What the door has to produce: the core's pixels inside the window, the filler byte elsewhere.
  // It must be taken before the memset below erases the core's frame.
  std::vector<uint8_t> expected(f.bytes(), UntouchedByte);
  const ofx::RectI& window = setting.window;
  const size_t windowRowBytes = static_cast<size_t>(window.x2 - window.x1) * pixelBytes;
  for (int32_t y = window.y1; y < window.y2; ++y) {
    // Window rows count from the bottom, as the rows in memory do, so y needs no flip. For the
    // middle window of 1920x1080 byte RGBA with packed rows, the first start is 270 * 7680 + 480 *
    // 4 = 2075520.
    const size_t start = static_cast<size_t>(y) * f.rowPitch + size_t(window.x1) * pixelBytes;
    std::memcpy(&expected[start], f.output.get() + start, windowRowBytes);
  }
  // Without this the core's pixels would still be in the output, and a door that reported success
  // but drew nothing would pass.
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
      // Leaves `threads` at its default of 1; the window and threaded cases below are copies that
      // change one field each.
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
      if (h == ThreadedFrameRows) {
        OfxDoorSetting threaded = whole;
        threaded.threads = DoorThreads;
        cases.push_back({prefix + "-threads" + std::to_string(DoorThreads) + "/" + name, pixelBytes,
                         threaded, nullptr});
      }
    });
    // Outside the loop over frame cases, since neither these floors nor the cross-fades take a
    // progress, direction or corner from it: each is listed once per format.
    if (h == ThreadedFrameRows) {
      // No other program's frames bring these pixel sizes' 8-thread floors at 2160p.
      for (FloorCase& floor : threadFloorCases(w, h, pixelBytes, DoorThreads)) {
        cases.push_back({std::move(floor.name), pixelBytes, std::nullopt, std::move(floor.draw)});
      }
      for (const unsigned int threads : CrossFadeThreads) {
        cases.push_back({prefix + "-crossfade-threads" + std::to_string(threads) + "/" + size,
                         pixelBytes, std::nullopt, crossFadeOnThreads(threads)});
      }
    }
  }
  return cases;
}

}  // namespace ds::bench
