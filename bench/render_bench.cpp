// The renderer and the scaler side by side with their limit (memcpy of the same frame), the
// frame's bytes moved with no work per pixel, the straightforward per-pixel scaler, and other
// libraries' nearest-neighbour scalers. Single-threaded. The shapes are those of
// tests/support/scale_shapes.h, which the kernel tests check. Bytes processed are the bytes
// written: the frame for memcpy, end points and whole frames, the destination rectangle for the
// scalers. scripts/bench prints each case's time as a multiple of the frame memcpy of its size
// and, for whole frames, of the bytes-only twin.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/baseline_scale.h"
#include "bench/frame_cases.h"
#include "bench/frame_floors.h"
#include "bench/frames.h"
#include "bench/frei0r_frames.h"
#include "bench/ofx_frames.h"
#include "bench/peers.h"
#include "bench/thread_floors.h"
#include "interface/effect_bits.h"
#include "render/frame_view.h"
#include "render/scale_kernels.h"
#include "render/scale_rect.h"
#include "render/transition.h"
#include "render/transition_call.h"
#include "tests/support/scale_shapes.h"

namespace ds::bench {
namespace {

void registerMemcpy(int32_t w, int32_t h) {
  registerFrameCase("memcpy/" + sizeName(w, h), w, h, PackedBgrBytesPerPixel,
                    [](Frames& f) { std::memcpy(f.output.get(), f.sourceA.get(), f.bytes()); });
}

TransitionCall wholeFrameCall(const Frames& f, float progress, uint32_t corner, uint32_t options,
                              std::optional<RenderWindow> window = std::nullopt) {
  return makeTransitionCall({.output = f.output.get(),
                             .sourceA = f.sourceA.get(),
                             .sourceB = f.sourceB.get(),
                             .frameWidth = f.width,
                             .rowPitch = static_cast<int64_t>(f.rowPitch),
                             .bytesPerPixel = f.bytesPerPixel},
                            wholeFrame(f.width, f.height),
                            {.progress = progress, .direction = corner, .options = options},
                            window);
}

void registerFrame(const std::string& name, int32_t w, int32_t h, uint32_t pixelBytes,
                   float progress, uint32_t corner, uint32_t options,
                   std::optional<RenderWindow> window = std::nullopt) {
  registerFrameCase(name, w, h, pixelBytes, [=](Frames& f) {
    benchmark::DoNotOptimize(
        renderTransition(wholeFrameCall(f, progress, corner, options, window)));
  });
}

// The threads of the N-thread floors.
constexpr uint32_t FloorThreads = 8;

// "frame/", "frame64/", "frame128/": the Windows host's frames keep their plain name.
std::string framePrefix(uint32_t pixelBytes) {
  return pixelBytes == PackedBgrBytesPerPixel ? "frame" : "frame" + std::to_string(pixelBytes * 8);
}

// The end point, then every whole-frame case beside its bytes-only twin, and the same frame
// drawn as one window of a quarter of it (the middle half of its columns and of its rows), as a
// host asks for a tile. Bytes processed count the whole frame also for the window.
void registerFrames(int32_t w, int32_t h, uint32_t pixelBytes) {
  const std::string prefix = framePrefix(pixelBytes);
  if (pixelBytes == PackedBgrBytesPerPixel) {
    registerFrame("endpoint/" + sizeName(w, h), w, h, pixelBytes, 0.0f, CornerX0Y0, 0);
  }
  // The 16-byte floors come with the OpenFX door's float frames where it is built.
  if (pixelBytes != 16 || !DS_HAVE_OFX_BUNDLE) {
    for (const FloorCase& floor : trafficFloorCases(w, h, pixelBytes)) {
      registerFrameCase(floor.name, w, h, pixelBytes, floor.draw);
    }
  }
  // The same floors split over as many threads as a host's render would use; run on that many
  // processors (BENCH_CPU=0-7), or they share the one the run is pinned to.
  for (const FloorCase& floor : threadFloorCases(w, h, pixelBytes, FloorThreads)) {
    registerFrameCase(floor.name, w, h, pixelBytes, floor.draw);
  }
  const RenderWindow quarter{w / 4, h / 4, w / 2, h / 2};
  test::forEachFrameCase([&](const test::FrameCase& c) {
    const std::string name = sizeName(w, h) + "/" + c.name();
    registerFrame(prefix + "/" + name, w, h, pixelBytes, c.progress.value, c.corner.bit,
                  c.options());
    registerFrameCase(
        prefix + "-bytes-only/" + name, w, h, pixelBytes,
        frameBytesDrawing(w, pixelBytes, c.progress.value, c.corner.bit, c.options()));
    registerFrame(prefix + "-quarter-window/" + name, w, h, pixelBytes, c.progress.value,
                  c.corner.bit, c.options(), quarter);
  });
}

// The region of sourceA shrunk into the corner of the output, as the renderer does it.
ScaleJob scaleJob(Frames& f, int32_t destinationWidth, int32_t destinationHeight) {
  return {f.sourceA.get(),
          static_cast<uint32_t>(f.width),
          static_cast<uint32_t>(f.height),
          f.output.get(),
          destinationWidth,
          destinationHeight,
          f.bytesPerPixel,
          f.rowPitch};
}

template <typename Scale>
void registerScaler(const std::string& name, int32_t w, int32_t h, int32_t dw, int32_t dh,
                    uint32_t pixelBytes, Scale makeScale) {
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
    const ScaleJob job = scaleJob(Frames::of(w, h, pixelBytes), dw, dh);
    auto scale = makeScale(job);
    if (!scale) {
      s.SkipWithError("not built in");
      return;
    }
    for (auto _ : s) {
      (*scale)();
      benchmark::ClobberMemory();
    }
    setBytes(s, static_cast<size_t>(dw) * static_cast<size_t>(dh) * pixelBytes);
  });
}

using ScaleFunction = std::unique_ptr<std::function<void()>>;

ScaleFunction wrap(std::function<void()> f) {
  return std::make_unique<std::function<void()>>(std::move(f));
}

// 3-byte shapes are named scale/..., the others by their bits per pixel: scale32/, scale64/,
// scale128/.
void registerScalers(int32_t w, int32_t h, int32_t dw, int32_t dh,
                     uint32_t pixelBytes = PackedBgrBytesPerPixel) {
  const std::string prefix =
      (pixelBytes == PackedBgrBytesPerPixel ? std::string("scale/")
                                            : "scale" + std::to_string(pixelBytes * 8) + "/") +
      sizeName(w, h) + "->" + sizeName(dw, dh) + "/";
  registerScaler(prefix + "ds", w, h, dw, dh, pixelBytes, [](const ScaleJob& j) {
    return wrap([j] {
      ScaleRect(j.bytesPerPixel, j.source, j.sourceWidth, j.sourceHeight, j.destination,
                j.destinationWidth, j.destinationHeight, j.rowPitch);
    });
  });
  for (ScaleKernel kernel : AllScaleKernels) {
    registerScaler(prefix + "kernel-" + scaleKernelName(kernel), w, h, dw, dh, pixelBytes,
                   [kernel](const ScaleJob& j) {
                     return wrap([j, kernel] {
                       scalePictureWith(kernel, j.bytesPerPixel, j.source, j.rowPitch,
                                        j.sourceWidth, j.sourceHeight, j.destination, j.rowPitch,
                                        j.destinationWidth, j.destinationHeight);
                     });
                   });
  }
  registerScaler(prefix + "baseline", w, h, dw, dh, pixelBytes, [](const ScaleJob& j) {
    return wrap([j] {
      baselineScale(j.bytesPerPixel, j.source, j.sourceWidth, j.sourceHeight, j.destination,
                    j.destinationWidth, j.destinationHeight, j.rowPitch);
    });
  });
  using PeerFactory = std::unique_ptr<PeerScaler> (*)(const ScaleJob&);
  const struct {
    const char* name;
    bool builtIn;
    PeerFactory factory;
  } Peers[] = {{"opencv", openCvBuiltIn(), makeOpenCvScaler},
               {"swscale", swscaleBuiltIn(), makeSwscaleScaler}};
  for (const auto& peer : Peers) {
    if (!peer.builtIn) continue;
    const PeerFactory factory = peer.factory;
    registerScaler(prefix + peer.name, w, h, dw, dh, pixelBytes,
                   [factory](const ScaleJob& j) -> ScaleFunction {
                     std::shared_ptr<PeerScaler> scaler = factory(j);
                     if (!scaler) return nullptr;
                     return wrap([scaler] { scaler->scale(); });
                   });
  }
}

}  // namespace
}  // namespace ds::bench

int main(int argc, char** argv) {
  using namespace ds::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  // Each frame size: its copy, its whole frames (the renderer's, the frei0r module's, the OpenFX
  // door's), then the scaler's shapes
  // drawn from a frame of that size, in both pixel sizes.
  for (const ds::test::FrameSize& size : ds::test::BenchFrameSizes) {
    registerMemcpy(size.width, size.height);
    ds::test::forEachBenchPixelSize(size, [&](uint32_t pixelBytes) {
      if (pixelBytes != ds::Packed32BytesPerPixel) {
        registerFrames(size.width, size.height, pixelBytes);
      }
    });
#if DS_HAVE_FREI0R_MODULE
    registerFrei0rFrames(size.width, size.height);
#endif
#if DS_HAVE_OFX_BUNDLE
    registerOfxFrames(size.width, size.height);
#endif
    for (const ds::test::ScalerShape& shape : ds::test::BenchScalerShapes) {
      if (shape.source != size) continue;
      ds::test::forEachBenchPixelSize(size, [&](uint32_t pixelBytes) {
        registerScalers(size.width, size.height, shape.destinationWidth, shape.destinationHeight,
                        pixelBytes);
      });
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
