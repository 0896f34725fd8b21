// The contract of global memory that the masked path relies on. Natively this checks our own
// layer; built for Windows, the system's.
#include "platform/global_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace ds::platform {
namespace {

// Moveable makes the allocation answer a handle that has to be locked to get an address; the zero
// fill is what most checks below rely on.
constexpr uint32_t Flags = GmemMoveable | GmemZeroInit;

bool allZero(const void* bytes, size_t count) {
  const auto* first = static_cast<const uint8_t*>(bytes);
  return std::all_of(first, first + count, [](uint8_t b) { return b == 0; });
}

TEST(GlobalMemory, BlocksAreZeroFilledAndKeepTheirAddressWhileLocked) {
  const GlobalHandle handle = globalAlloc(Flags, 1000);
  ASSERT_NE(handle, nullptr);
  auto* bytes = static_cast<uint8_t*>(globalLock(handle));
  ASSERT_NE(bytes, nullptr);
  EXPECT_TRUE(allZero(bytes, 1000));
  std::memset(bytes, 0x5A, 1000);
  // A second lock on a block already locked must give the same address with its contents intact.
  // Locks are counted, so two unlocks precede the free.
  auto* again = static_cast<uint8_t*>(globalLock(handle));
  EXPECT_EQ(again, bytes);
  EXPECT_EQ(again[999], 0x5A);
  globalUnlock(handle);
  globalUnlock(handle);
  globalFree(handle);
}

TEST(GlobalMemory, EveryNewBlockIsZeroFilledAgain) {
  // A block freed dirty must not hand its bytes to the next one.
  for (int round = 0; round < 4; ++round) {
    const GlobalHandle handle = globalAlloc(Flags, 4096);
    ASSERT_NE(handle, nullptr);
    auto* bytes = static_cast<uint8_t*>(globalLock(handle));
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(allZero(bytes, 4096)) << round;
    // Dirties the whole block before freeing it, so that a later round handed the same memory
    // would see 0xFF if it were not cleared.
    std::memset(bytes, 0xFF, 4096);
    globalUnlock(handle);
    globalFree(handle);
  }
}

// A moveable block of no bytes still has a handle to free, but no address. As the lock fails,
// there is nothing to unlock.
TEST(GlobalMemory, AZeroByteBlockIsHandedOutButNeverLocks) {
  const GlobalHandle handle = globalAlloc(Flags, 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(globalLock(handle), nullptr);
  globalFree(handle);
}

TEST(GlobalMemory, BlocksAreIndependent) {
  const GlobalHandle first = globalAlloc(Flags, 64);
  const GlobalHandle second = globalAlloc(Flags, 64);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  auto* a = static_cast<uint8_t*>(globalLock(first));
  auto* b = static_cast<uint8_t*>(globalLock(second));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::memset(a, 0x11, 64);
  EXPECT_TRUE(allZero(b, 64));
  globalUnlock(second);
  globalFree(second);
  // The first block is still locked here, so its address stays usable and freeing its neighbour
  // must not have touched it.
  EXPECT_EQ(a[63], 0x11);
  globalUnlock(first);
  globalFree(first);
}

TEST(GlobalMemory, ANullHandleLocksNothing) { EXPECT_EQ(globalLock(nullptr), nullptr); }

#if !defined(_WIN32)
// Without GmemZeroInit the native layer must hand out bytes that are not all zero, so code that
// forgets the flag is noticed. Windows leaves such contents undefined, which is why this check is
// native only.
TEST(GlobalMemory, OurLayerShowsABlockThatWasNotAskedForZeros) {
  const GlobalHandle handle = globalAlloc(GmemMoveable, 16);
  ASSERT_NE(handle, nullptr);
  const void* bytes = globalLock(handle);
  ASSERT_NE(bytes, nullptr);
  EXPECT_FALSE(allZero(bytes, 16));
  globalUnlock(handle);
  globalFree(handle);
}
#endif

}  // namespace
}  // namespace ds::platform
