// How rows of a large output are written: through the caches, or around them with streaming
// (non-temporal) stores. A frame larger than the last-level cache is evicted before anyone reads
// it again; streaming stores then spare the read of every destination line before its write.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds {

enum class RowStores {
  Cached,     // ordinary stores
  Streaming,  // aligned streaming stores inside each row, ordinary ones at its edges
};

// The streaming row copies, named so that tests and benchmarks can run each one. Each lives in a
// file of its own built for its instruction set (render/row_stores_sse2.cpp, _avx2.cpp) and runs
// only where the processor has it; the fastest one available writes every streamed row.
enum class StreamingRowKernel {
  Sse2,  // 16-byte streaming stores
  Avx2,  // 32-byte streaming stores: fewer stores in flight per line, measured faster
};

inline constexpr StreamingRowKernel AllStreamingRowKernels[] = {StreamingRowKernel::Sse2,
                                                                StreamingRowKernel::Avx2};

const char* streamingRowKernelName(StreamingRowKernel kernel);

// Whether the kernel runs on this processor (x86, GCC or Clang), asked at run time.
bool streamingRowKernelAvailable(StreamingRowKernel kernel);

// Whether streaming stores exist on this processor at all.
bool streamingStoresAvailable();

// Output areas above this many bytes are streamed where the processor allows. Measured on an
// x86-64 with a 32 MiB last-level cache: a streamed frame copy is slower up to about 15 MiB per
// frame and a third faster at 24 MiB.
inline constexpr uint64_t StreamingThresholdBytes = uint64_t{16} << 20;

// The stores for a call that writes `outputBytes` in all.
RowStores rowStoresFor(uint64_t outputBytes);

// Writes one row of `bytes` bytes from `from` to `to`: ordinary stores or streaming ones.
using RowWriter = void (*)(uint8_t* to, const uint8_t* from, size_t bytes);

// The writer of these stores on this processor, looked up once for all the rows of a rectangle:
// the fastest streaming kernel available, or a plain block copy (also where none is).
RowWriter rowWriterFor(RowStores stores);

// The writer of one streaming kernel; the kernel must be available.
RowWriter streamingRowWriter(StreamingRowKernel kernel);

// Copies `bytes` bytes, as one block, with the given stores. Streaming stores must be available
// where they are asked for; after the last streamed row, finishRowStores makes them visible.
void writeRow(RowStores stores, uint8_t* to, const uint8_t* from, size_t bytes);

// Orders the streaming stores before anything that follows (a no-op after cached ones).
void finishRowStores(RowStores stores);

}  // namespace ds
