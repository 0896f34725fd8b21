/*
 * Chooses at run time how output rows are copied. A caller gets a RowStores from rowStoresFor,
 * takes one writer from rowWriterFor for its rows, and ends with finishRowStores on the same
 * value. Without DS_HAVE_X86_KERNELS the processor tests answer false, so the choices fall back to
 * copyRow.
 */
#include "render/row_stores.h"

#include <cstring>
#include <initializer_list>

#ifdef DS_HAVE_X86_KERNELS
#include "render/row_stores_avx2.h"
#include "render/row_stores_sse2.h"
#endif

namespace ds {
namespace {

void copyRow(uint8_t* to, const uint8_t* from, size_t bytes) { std::memcpy(to, from, bytes); }

}  // namespace

const char* streamingRowKernelName(StreamingRowKernel kernel) {
  switch (kernel) {
    case StreamingRowKernel::Sse2:
      return "sse2";
    case StreamingRowKernel::Avx2:
      return "avx2";
  }
  return "?";
}

bool streamingRowKernelAvailable(StreamingRowKernel kernel) {
#ifdef DS_HAVE_X86_KERNELS
  // Asked anew on every call, like the scaler's kernels: no state survives a call.
  __builtin_cpu_init();
  switch (kernel) {
    case StreamingRowKernel::Sse2:
      return __builtin_cpu_supports("sse2") != 0;
    case StreamingRowKernel::Avx2:
      return __builtin_cpu_supports("avx2") != 0;
  }
  return false;
#else
  (void)kernel;
  return false;
#endif
}

// SSE2 is the least streaming needs: the fence uses it even after AVX2 rows.
bool streamingStoresAvailable() { return streamingRowKernelAvailable(StreamingRowKernel::Sse2); }

RowStores rowStoresFor(uint64_t outputBytes) {
  // Strictly above: exactly 16777216 bytes stay cached, one more streams.
  return outputBytes > StreamingThresholdBytes && streamingStoresAvailable() ? RowStores::Streaming
                                                                             : RowStores::Cached;
}

// Does not ask the processor itself; rowWriterFor does so before calling.
RowWriter streamingRowWriter(StreamingRowKernel kernel) {
#ifdef DS_HAVE_X86_KERNELS
  switch (kernel) {
    case StreamingRowKernel::Sse2:
      return sse2StreamRow;
    case StreamingRowKernel::Avx2:
      return avx2StreamRow;
  }
#else
  (void)kernel;
#endif
  return copyRow;
}

RowWriter rowWriterFor(RowStores stores) {
  if (stores == RowStores::Streaming) {
    for (const StreamingRowKernel kernel :
         {StreamingRowKernel::Avx2, StreamingRowKernel::Sse2}) {  // fastest first
      if (streamingRowKernelAvailable(kernel)) return streamingRowWriter(kernel);
    }
  }
  // Also reached when no kernel runs here, so the answer is never null.
  return copyRow;
}

void writeRow(RowStores stores, uint8_t* to, const uint8_t* from, size_t bytes) {
  rowWriterFor(stores)(to, from, bytes);
}

// Calls SSE2 code unasked: with Streaming, the caller must have checked streamingStoresAvailable,
// as scalePicture does.
void finishRowStores(RowStores stores) {
#ifdef DS_HAVE_X86_KERNELS
  // One fence orders the stores of either kernel.
  if (stores == RowStores::Streaming) sse2StoreFence();
#else
  (void)stores;
#endif
}

}  // namespace ds
