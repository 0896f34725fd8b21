// The renderer and the scaler side by side with their limit (memcpy of the same frame), the
// straightforward per-pixel scaler, and other libraries' nearest-neighbour scalers.
// Single-threaded. Bytes processed are the bytes written: the frame for memcpy, end points and
// whole frames, the destination rectangle for the scalers. scripts/bench prints each case's
// time as a multiple of the frame memcpy of its size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/baseline_scale.h"
#include "bench/peers.h"
#include "interface/effect_params.h"
#include "render/composition.h"
#include "render/frame_view.h"
#include "render/geometry.h"
#include "render/scale_kernels.h"
#include "render/scale_rect.h"
#include "render/transition.h"

namespace ds::bench {
namespace {

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t, FreeDeleter>;

Bytes noise(size_t size, uint32_t seed) {
  const size_t rounded = (size + 63) / 64 * 64;
  Bytes bytes(static_cast<uint8_t*>(std::aligned_alloc(64, rounded)));
  if (!bytes) std::abort();
  std::mt19937 random(seed);
  for (size_t i = 0; i < rounded; i += 4) {
    const uint32_t word = random();
    std::memcpy(bytes.get() + i, &word, 4);
  }
  return bytes;
}

// Three frames of one size, as the host hands them over: two sources and the output.
struct Frames {
  int32_t width, height;
  size_t rowPitch;
  Bytes sourceA, sourceB, output;

  Frames(int32_t w, int32_t h)
      : width(w),
        height(h),
        rowPitch(static_cast<size_t>(rowPitchForWidth(w))),
        sourceA(noise(bytes(), 1)),
        sourceB(noise(bytes(), 2)),
        output(noise(bytes(), 3)) {}
  size_t bytes() const { return rowPitch * static_cast<size_t>(height); }

  static Frames& of(int32_t w, int32_t h) {
    static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<Frames>> frames;
    auto& entry = frames[{w, h}];
    if (!entry) entry = std::make_unique<Frames>(w, h);
    return *entry;
  }
};

std::string sizeName(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

void setBytes(benchmark::State& state, size_t bytesPerIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytesPerIteration));
}

void registerMemcpy(int32_t w, int32_t h) {
  benchmark::RegisterBenchmark(("memcpy/" + sizeName(w, h)).c_str(), [w, h](benchmark::State& s) {
    Frames& f = Frames::of(w, h);
    for (auto _ : s) {
      std::memcpy(f.output.get(), f.sourceA.get(), f.bytes());
      benchmark::ClobberMemory();
    }
    setBytes(s, f.bytes());
  });
}

TransitionCall wholeFrameCall(const Frames& f, float progress, uint32_t options) {
  TransitionCall call;
  call.output = f.output.get();
  call.sourceA = f.sourceA.get();
  call.sourceB = f.sourceB.get();
  call.frameWidth = f.width;
  call.rowPitch = f.rowPitch;
  call.bytesPerPixel = PackedBgrBytesPerPixel;
  call.regionWidth = f.width;
  call.regionHeight = f.height;
  call.progress = progress;
  call.direction = CornerX0Y0;
  call.options = options;
  return call;
}

// One whole-frame case: `draw(frames)` draws one frame into the output of those frames.
template <typename Draw>
void registerFrameCase(const std::string& name, int32_t w, int32_t h, Draw draw) {
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
    Frames& f = Frames::of(w, h);
    for (auto _ : s) {
      draw(f);
      benchmark::ClobberMemory();
    }
    setBytes(s, f.bytes());
  });
}

void registerFrame(const std::string& name, int32_t w, int32_t h, float progress,
                   uint32_t options) {
  registerFrameCase(name, w, h, [=](Frames& f) {
    benchmark::DoNotOptimize(renderTransition(wholeFrameCall(f, progress, options)));
  });
}

// What a whole frame costs with no work per pixel: the same background runs, and for each row
// of the stretch rectangle the source row the scaler samples read whole and the rectangle's row
// written, both as block copies (through a scratch row that stays in the first-level cache).
// The frame can come no closer to memcpy than this.
void moveFrameBytes(const Frames& f, float progress, uint32_t options, uint8_t* scratchRow) {
  const CompositionLayout layout =
      layoutComposition(f.width, f.height, progress, CornerX0Y0, options);
  const ConstFrameView regionA{f.sourceA.get(), f.rowPitch, PackedBgrBytesPerPixel};
  const ConstFrameView regionB{f.sourceB.get(), f.rowPitch, PackedBgrBytesPerPixel};
  const FrameView output{f.output.get(), f.rowPitch, PackedBgrBytesPerPixel};
  const ConstFrameView background = layout.stretchesSourceA ? regionB : regionA;
  const ConstFrameView stretch = layout.stretchesSourceA ? regionA : regionB;
  const RowStores stores = rowStoresForRegion(f.width, f.height, PackedBgrBytesPerPixel);
  copyRegionRect(background, output, layout.backgroundRuns[0], stores);
  copyRegionRect(background, output, layout.backgroundRuns[1], stores);
  const Rect& rect = layout.stretchRect;
  const uint64_t rowStep = (uint64_t(f.height) << 8) / static_cast<uint32_t>(rect.height);
  const size_t sourceRowBytes = size_t(f.width) * PackedBgrBytesPerPixel;
  const size_t rectRowBytes = size_t(rect.width) * PackedBgrBytesPerPixel;
  uint8_t* outputLine = output.pixel(rect.x, rect.y);
  for (int32_t i = 0; i < rect.height; ++i, outputLine += f.rowPitch) {
    std::memcpy(scratchRow, stretch.pixel(0, static_cast<int32_t>((i * rowStep) >> 8)),
                sourceRowBytes);
    std::memcpy(outputLine, scratchRow, rectRowBytes);
  }
}

void registerFrameBytes(const std::string& name, int32_t w, int32_t h, float progress,
                        uint32_t options) {
  auto scratchRow = std::make_shared<std::vector<uint8_t>>(size_t(w) * PackedBgrBytesPerPixel);
  registerFrameCase(name, w, h,
                    [=](Frames& f) { moveFrameBytes(f, progress, options, scratchRow->data()); });
}

void registerFrames(int32_t w, int32_t h) {
  registerFrame("endpoint/" + sizeName(w, h), w, h, 0.0f, 0);
  for (const char* progress : {"0.1", "0.5", "0.7", "0.9"}) {
    for (const bool reverse : {false, true}) {
      const std::string name = sizeName(w, h) + "/p" + progress + (reverse ? "/reverse" : "/plain");
      const float value = std::strtof(progress, nullptr);
      const uint32_t options = reverse ? OptReverse : 0;
      registerFrame("frame/" + name, w, h, value, options);
      registerFrameBytes("frame-bytes-only/" + name, w, h, value, options);
    }
  }
}

// The region of sourceA shrunk into the corner of the output, as the renderer does it.
ScaleJob scaleJob(Frames& f, int32_t destinationWidth, int32_t destinationHeight) {
  return {f.sourceA.get(),
          static_cast<uint32_t>(f.width),
          static_cast<uint32_t>(f.height),
          f.output.get(),
          destinationWidth,
          destinationHeight,
          f.rowPitch};
}

template <typename Scale>
void registerScaler(const std::string& name, int32_t w, int32_t h, int32_t dw, int32_t dh,
                    Scale makeScale) {
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
    const ScaleJob job = scaleJob(Frames::of(w, h), dw, dh);
    auto scale = makeScale(job);
    if (!scale) {
      s.SkipWithError("not built in");
      return;
    }
    for (auto _ : s) {
      (*scale)();
      benchmark::ClobberMemory();
    }
    setBytes(s, static_cast<size_t>(dw) * static_cast<size_t>(dh) * PackedBgrBytesPerPixel);
  });
}

using ScaleFunction = std::unique_ptr<std::function<void()>>;

ScaleFunction wrap(std::function<void()> f) {
  return std::make_unique<std::function<void()>>(std::move(f));
}

void registerScalers(int32_t w, int32_t h, int32_t dw, int32_t dh) {
  const std::string prefix = "scale/" + sizeName(w, h) + "->" + sizeName(dw, dh) + "/";
  registerScaler(prefix + "ds", w, h, dw, dh, [](const ScaleJob& j) {
    return wrap([j] {
      ScaleRect(PackedBgrBytesPerPixel, j.source, j.sourceWidth, j.sourceHeight, j.destination,
                j.destinationWidth, j.destinationHeight, j.rowPitch);
    });
  });
  for (ScaleKernel kernel : AllScaleKernels) {
    registerScaler(prefix + "kernel-" + scaleKernelName(kernel), w, h, dw, dh,
                   [kernel](const ScaleJob& j) {
                     return wrap([j, kernel] {
                       scalePictureWith(kernel, PackedBgrBytesPerPixel, j.source, j.rowPitch,
                                        j.sourceWidth, j.sourceHeight, j.destination, j.rowPitch,
                                        j.destinationWidth, j.destinationHeight);
                     });
                   });
  }
  registerScaler(prefix + "baseline", w, h, dw, dh, [](const ScaleJob& j) {
    return wrap([j] {
      baselineScale(j.source, j.sourceWidth, j.sourceHeight, j.destination, j.destinationWidth,
                    j.destinationHeight, j.rowPitch);
    });
  });
  using PeerFactory = std::unique_ptr<PeerScaler> (*)(const ScaleJob&);
  const struct {
    const char* name;
    bool builtIn;
    PeerFactory factory;
  } peers[] = {{"opencv", openCvBuiltIn(), makeOpenCvScaler},
               {"swscale", swscaleBuiltIn(), makeSwscaleScaler}};
  for (const auto& peer : peers) {
    if (!peer.builtIn) continue;
    const PeerFactory factory = peer.factory;
    registerScaler(prefix + peer.name, w, h, dw, dh, [factory](const ScaleJob& j) -> ScaleFunction {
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
  registerMemcpy(1920, 1080);
  registerFrames(1920, 1080);
  registerScalers(1920, 1080, 960, 540);
  registerScalers(1920, 1080, 1343, 755);
  registerScalers(1920, 1080, 1728, 972);
  registerMemcpy(3840, 2160);
  registerFrames(3840, 2160);
  registerScalers(3840, 2160, 1920, 1080);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
