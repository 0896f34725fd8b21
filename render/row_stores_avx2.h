// The 32-byte streaming stores of row_stores.cpp, for it alone. They live in a file of their own,
// the only one built with -mavx2 among the row stores, and run only where the processor has AVX2,
// as row_stores.cpp asks at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds {

// Ordinary stores up to the first 32-byte boundary of the destination and after the last one;
// whole aligned 32-byte streaming stores in between.
void avx2StreamRow(uint8_t* to, const uint8_t* from, size_t bytes);

}  // namespace ds
