// Shrinks one noise frame once, for scripts/callgrind-scaler to count the instructions per
// output pixel; only the scaler's call is collected. Arguments: source width and height,
// destination width and height (pixels), and optionally a kernel name (default: the one
// ScaleRect chooses). With --shapes alone it lists the benchmarks' scaler shapes, one
// "sourceWidth sourceHeight destinationWidth destinationHeight" a line, for the script to run.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/frame_view.h"
#include "render/scale_kernels.h"
#include "render/scale_rect.h"
#include "tests/support/scale_shapes.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--shapes") == 0) {
    for (const ds::test::ScalerShape& shape : ds::test::BenchScalerShapes) {
      std::printf("%d %d %d %d\n", shape.source.width, shape.source.height, shape.destinationWidth,
                  shape.destinationHeight);
    }
    return 0;
  }
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr,
                 "usage: %s sourceWidth sourceHeight destinationWidth destinationHeight"
                 " [kernel]\n       %s --shapes\n",
                 argv[0], argv[0]);
    return 2;
  }
  ds::ScaleKernel kernel = ds::fastestScaleKernel();
  if (argc == 6) {
    bool known = false;
    for (ds::ScaleKernel k : ds::AllScaleKernels) {
      if (std::strcmp(argv[5], ds::scaleKernelName(k)) == 0) kernel = k, known = true;
    }
    if (!known) {
      std::fprintf(stderr, "unknown kernel %s\n", argv[5]);
      return 2;
    }
  }
  const auto sourceWidth = static_cast<uint32_t>(std::atoi(argv[1]));
  const auto sourceHeight = static_cast<uint32_t>(std::atoi(argv[2]));
  const int32_t destinationWidth = std::atoi(argv[3]);
  const int32_t destinationHeight = std::atoi(argv[4]);
  const auto rowPitch =
      static_cast<size_t>(ds::rowPitchFor(sourceWidth, ds::PackedBgrBytesPerPixel));
  std::vector<uint8_t> source(rowPitch * sourceHeight), destination(rowPitch * sourceHeight);
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  CALLGRIND_TOGGLE_COLLECT;
  ds::scalePictureWith(kernel, ds::PackedBgrBytesPerPixel, source.data(), rowPitch, sourceWidth,
                       sourceHeight, destination.data(), rowPitch, destinationWidth,
                       destinationHeight);
  CALLGRIND_TOGGLE_COLLECT;
  std::printf("%s\n", ds::scaleKernelName(kernel));
  // Keeps the result observable.
  unsigned sum = 0;
  for (size_t i = 0; i < destination.size(); i += 4093) sum += destination[i];
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
