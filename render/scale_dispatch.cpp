// The scaler's entry points and the run-time choice of its kernel.
#include <iterator>

#include "render/scale_gather.h"
#include "render/scale_kernels.h"
#include "render/scale_rect.h"

namespace ds {
namespace {

// A kernel drawn by the gather skeleton.
struct GatherKernel {
  ScaleKernel kernel;
  bool (*runsHere)();                       // whether the processor has its instructions
  const gather::ShuffleRows* shuffleRows;   // null: words only
  const gather::ShuffleRows* streamedRows;  // the same with streaming stores; null: none
};

// Whether the processor has an instruction set: a test function for the table below, made by a
// macro because __builtin_cpu_supports takes only a string literal.
#define DS_PROCESSOR_HAS(feature)                \
  [] {                                           \
    __builtin_cpu_init();                        \
    return __builtin_cpu_supports(feature) != 0; \
  }

// Fastest first. A kernel asked for runs as the first one from its own entry on that the
// processor has; one that is not built here runs as the word gather, the last entry, which runs
// everywhere. A new kernel is an enumerator, a file of its own and one entry here.
constexpr GatherKernel GatherKernels[] = {
#ifdef DS_HAVE_X86_KERNELS
    {ScaleKernel::Avx2, DS_PROCESSOR_HAS("avx2"), &gather::Avx2Rows, &gather::Avx2StreamedRows},
    {ScaleKernel::Ssse3, DS_PROCESSOR_HAS("ssse3"), &gather::Ssse3Rows, &gather::Ssse3StreamedRows},
#endif
    {ScaleKernel::Gather, [] { return true; }, nullptr, nullptr},
};
#undef DS_PROCESSOR_HAS

// Asked anew on every call (a few loads): the module keeps no state of its own between calls.
const GatherKernel& runnableKernel(ScaleKernel kernel) {
  const GatherKernel* entry = std::begin(GatherKernels);
  const GatherKernel* const last = std::end(GatherKernels) - 1;
  while (entry != last && entry->kernel != kernel) ++entry;
  while (entry != last && !entry->runsHere()) ++entry;
  return *entry;
}

const GatherKernel& fastestKernel() { return runnableKernel(GatherKernels[0].kernel); }

// The kernel's rows for these stores, and the writer of the rows that repeat the one above. The
// word gather has no streamed rows: it keeps ordinary stores (only where the processor lacks
// SSSE3, or for pixel sizes the shuffle kernels leave to it).
struct StoredRows {
  const gather::ShuffleRows* rows;
  RowWriter repeatRow;
  bool prefetchNextSourceRow;  // streamed outputs are those too large for the caches
};

StoredRows rowsFor(const GatherKernel& kernel, RowStores stores) {
  if (stores == RowStores::Streaming && kernel.streamedRows != nullptr &&
      streamingStoresAvailable()) {
    return {kernel.streamedRows, rowWriterFor(RowStores::Streaming), true};
  }
  return {kernel.shuffleRows, rowWriterFor(RowStores::Cached), false};
}

// Zero or negative sizes draw nothing.
ScaleWindow wholeDestination(int32_t destinationWidth, int32_t destinationHeight) {
  if (destinationWidth <= 0 || destinationHeight <= 0) return {};
  return {0, 0, static_cast<uint32_t>(destinationWidth), static_cast<uint32_t>(destinationHeight)};
}

}  // namespace

const char* scaleKernelName(ScaleKernel kernel) {
  switch (kernel) {
    case ScaleKernel::Stepping:
      return "stepping";
    case ScaleKernel::Gather:
      return "gather";
    case ScaleKernel::Ssse3:
      return "ssse3";
    case ScaleKernel::Avx2:
      return "avx2";
  }
  return "?";
}

bool scaleKernelAvailable(ScaleKernel kernel) {
  return kernel == ScaleKernel::Stepping || runnableKernel(kernel).kernel == kernel;
}

ScaleKernel fastestScaleKernel() {
  // Measured on x86-64 and i686 alike: the shuffles beat word gathers wherever they run.
  return fastestKernel().kernel;
}

void scalePictureWith(ScaleKernel kernel, uint32_t bytesPerPixel, const uint8_t* source,
                      ptrdiff_t sourcePitch, uint32_t sourceWidth, uint32_t sourceHeight,
                      uint8_t* destination, ptrdiff_t destinationPitch, int32_t destinationWidth,
                      int32_t destinationHeight, const ScaleWindow& window, RowStores stores) {
  if (kernel == ScaleKernel::Stepping) {
    gather::stepPicture(bytesPerPixel, source, sourcePitch, sourceWidth, sourceHeight, destination,
                        destinationPitch, destinationWidth, destinationHeight, window);
    return;
  }
  const StoredRows rows = rowsFor(runnableKernel(kernel), stores);
  gather::gatherPicture(rows.rows, bytesPerPixel, source, sourcePitch, sourceWidth, sourceHeight,
                        destination, destinationPitch, destinationWidth, destinationHeight, window,
                        rows.repeatRow, rows.prefetchNextSourceRow);
  if (streamingStoresAvailable()) finishRowStores(stores);
}

void scalePictureWith(ScaleKernel kernel, uint32_t bytesPerPixel, const uint8_t* source,
                      ptrdiff_t sourcePitch, uint32_t sourceWidth, uint32_t sourceHeight,
                      uint8_t* destination, ptrdiff_t destinationPitch, int32_t destinationWidth,
                      int32_t destinationHeight) {
  scalePictureWith(kernel, bytesPerPixel, source, sourcePitch, sourceWidth, sourceHeight,
                   destination, destinationPitch, destinationWidth, destinationHeight,
                   wholeDestination(destinationWidth, destinationHeight));
}

void scalePicture(uint32_t bytesPerPixel, const uint8_t* source, ptrdiff_t sourcePitch,
                  uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                  ptrdiff_t destinationPitch, int32_t destinationWidth, int32_t destinationHeight,
                  const ScaleWindow& window, RowStores stores) {
  const StoredRows rows = rowsFor(fastestKernel(), stores);
  gather::gatherPicture(rows.rows, bytesPerPixel, source, sourcePitch, sourceWidth, sourceHeight,
                        destination, destinationPitch, destinationWidth, destinationHeight, window,
                        rows.repeatRow, rows.prefetchNextSourceRow);
  if (streamingStoresAvailable()) finishRowStores(stores);
}

void scalePicture(uint32_t bytesPerPixel, const uint8_t* source, ptrdiff_t sourcePitch,
                  uint32_t sourceWidth, uint32_t sourceHeight, uint8_t* destination,
                  ptrdiff_t destinationPitch, int32_t destinationWidth, int32_t destinationHeight) {
  scalePicture(bytesPerPixel, source, sourcePitch, sourceWidth, sourceHeight, destination,
               destinationPitch, destinationWidth, destinationHeight,
               wholeDestination(destinationWidth, destinationHeight));
}

int32_t ScaleRect(uint32_t bytesPerPixel, const uint8_t* source, uint32_t sourceWidth,
                  uint32_t sourceHeight, uint8_t* destination, int32_t destinationWidth,
                  int32_t destinationHeight, size_t rowPitch) {
  // A pitch beyond ptrdiff_t (a 32-bit target) is only ever stepped over after a single row;
  // the conversion keeps the address it steps to.
  const auto pitch = static_cast<ptrdiff_t>(rowPitch);
  scalePicture(bytesPerPixel, source, pitch, sourceWidth, sourceHeight, destination, pitch,
               destinationWidth, destinationHeight);
  return 1;
}

}  // namespace ds
