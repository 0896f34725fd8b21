// The streaming stores of row_stores.cpp, for it alone. They live in a file of their own, the
// only one built with -msse2 (DS_HAVE_X86_KERNELS: x86 with GCC or Clang), and run only where
// the processor has SSE2, as row_stores.cpp asks at run time: the module's plain i686 target
// does not assume it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds {

// Ordinary stores up to the first 16-byte boundary of the destination and after the last one;
// whole aligned 16-byte streaming stores in between.
void sse2StreamRow(uint8_t* to, const uint8_t* from, size_t bytes);

// Orders the streaming stores before anything that follows.
void sse2StoreFence();

}  // namespace ds
