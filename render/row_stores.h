// How rows of a large output are written: through the caches, or around them with streaming
// (non-temporal) stores. A frame larger than the last-level cache is evicted before anyone reads
// it again; streaming stores then spare the read of every destination line before its write.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds {

enum class RowStores {
  Cached,     // ordinary stores
  Streaming,  // aligned 16-byte streaming stores inside each row, ordinary ones at its edges
};

// Whether streaming stores exist on this processor (SSE2; x86, GCC or Clang), checked at run time.
bool streamingStoresAvailable();

// Output areas above this many bytes are streamed where the processor allows. Measured on an
// x86-64 with a 32 MiB last-level cache: a streamed frame copy is slower up to about 15 MiB per
// frame and a third faster at 24 MiB.
inline constexpr uint64_t StreamingThresholdBytes = uint64_t{16} << 20;

// The stores for a call that writes `outputBytes` in all.
RowStores rowStoresFor(uint64_t outputBytes);

// Copies `bytes` bytes, as one block, with the given stores. Streaming stores must be available
// where they are asked for; after the last streamed row, finishRowStores makes them visible.
void writeRow(RowStores stores, uint8_t* to, const uint8_t* from, size_t bytes);

// Orders the streaming stores before anything that follows (a no-op after cached ones).
void finishRowStores(RowStores stores);

}  // namespace ds
