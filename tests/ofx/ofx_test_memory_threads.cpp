// The memory our host lends the plug-in (the memory suite's blocks and the image effect suite's
// image memory), counted so that a test sees what is not given back; and the multithread suite,
// on real threads.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/ofx/ofx_test_suites.h"

namespace ds::test {

using namespace ofx_host;

namespace {

class MemoryLedger {
 public:
  void add(void* block) {
    const std::lock_guard lock(mutex_);
    blocks_.insert(block);
  }
  bool remove(void* block) {
    const std::lock_guard lock(mutex_);
    return blocks_.erase(block) == 1;
  }
  bool holds(void* block) const {
    const std::lock_guard lock(mutex_);
    return blocks_.count(block) == 1;
  }
  int64_t count() const {
    const std::lock_guard lock(mutex_);
    return static_cast<int64_t>(blocks_.size());
  }

 private:
  mutable std::mutex mutex_;
  std::set<void*> blocks_;
};

MemoryLedger& memoryLedger() {
  static MemoryLedger ledger;
  return ledger;
}

Status memoryAlloc(void*, size_t bytes, void** data) {
  if (data == nullptr) return ofx::StatErrBadHandle;
  *data = std::malloc(std::max<size_t>(bytes, 1));
  if (*data == nullptr) return ofx::StatErrMemory;
  memoryLedger().add(*data);
  return ofx::StatOK;
}

Status memoryFree(void* data) {
  if (data == nullptr || !memoryLedger().remove(data)) return ofx::StatErrBadHandle;
  std::free(data);
  return ofx::StatOK;
}

}  // namespace

const ofx::MemorySuiteV1 ofx_host::MemorySuite = {memoryAlloc, memoryFree};

struct ImageMemory {
  std::vector<uint8_t> bytes;
  std::atomic<int> locks{0};
};

int64_t ofx_host::memoryBlocksHeld() { return memoryLedger().count(); }

// ---- Image memory, for the image effect suite ---------------------------------------------------

Status ofx_host::imageMemoryAlloc(ofx::ImageEffectHandle, size_t bytes,
                                  ofx::ImageMemoryHandle* memory) {
  if (memory == nullptr) return ofx::StatErrBadHandle;
  auto* block = new ImageMemory;
  block->bytes.resize(std::max<size_t>(bytes, 1));
  memoryLedger().add(block);
  *memory = reinterpret_cast<ofx::ImageMemoryHandle>(block);
  return ofx::StatOK;
}

Status ofx_host::imageMemoryFree(ofx::ImageMemoryHandle memory) {
  auto* block = reinterpret_cast<ImageMemory*>(memory);
  if (block == nullptr || !memoryLedger().remove(block)) return ofx::StatErrBadHandle;
  delete block;
  return ofx::StatOK;
}

Status ofx_host::imageMemoryLock(ofx::ImageMemoryHandle memory, void** data) {
  auto* block = reinterpret_cast<ImageMemory*>(memory);
  if (block == nullptr || data == nullptr || !memoryLedger().holds(block)) {
    return ofx::StatErrBadHandle;
  }
  ++block->locks;
  *data = block->bytes.data();
  return ofx::StatOK;
}

Status ofx_host::imageMemoryUnlock(ofx::ImageMemoryHandle memory) {
  auto* block = reinterpret_cast<ImageMemory*>(memory);
  if (block == nullptr || !memoryLedger().holds(block)) return ofx::StatErrBadHandle;
  if (block->locks.fetch_sub(1) <= 0) {
    ++block->locks;
    return ofx::StatErrBadHandle;
  }
  return ofx::StatOK;
}

namespace {

// ---- Multithread suite: real threads ------------------------------------------------------------

thread_local unsigned int SpawnedIndex = 0;
thread_local bool Spawned = false;

Status multiThread(ofx::ThreadFunctionV1 function, unsigned int count, void* argument) {
  if (function == nullptr) return ofx::StatErrBadHandle;
  if (count == 0) count = 1;
  std::vector<std::thread> threads;
  for (unsigned int index = 0; index < count; ++index) {
    threads.emplace_back([function, index, count, argument] {
      SpawnedIndex = index;
      Spawned = true;
      function(index, count, argument);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return ofx::StatOK;
}

Status multiThreadNumCPUs(unsigned int* count) {
  if (count == nullptr) return ofx::StatErrBadHandle;
  *count = std::max(1u, std::thread::hardware_concurrency());
  return ofx::StatOK;
}

Status multiThreadIndex(unsigned int* index) {
  if (index == nullptr) return ofx::StatErrBadHandle;
  *index = SpawnedIndex;
  return ofx::StatOK;
}

int multiThreadIsSpawnedThread() { return Spawned ? 1 : 0; }

Status mutexCreate(ofx::MutexHandle* mutex, int lockCount) {
  if (mutex == nullptr) return ofx::StatErrBadHandle;
  auto* created = new std::recursive_mutex;
  for (int i = 0; i < lockCount; ++i) created->lock();
  *mutex = reinterpret_cast<ofx::MutexHandle>(created);
  return ofx::StatOK;
}

std::recursive_mutex* mutexOf(ofx::MutexHandle mutex) {
  return reinterpret_cast<std::recursive_mutex*>(mutex);
}

Status mutexDestroy(const ofx::MutexHandle mutex) {
  if (mutex == nullptr) return ofx::StatErrBadHandle;
  delete mutexOf(mutex);
  return ofx::StatOK;
}
Status mutexLock(const ofx::MutexHandle mutex) {
  if (mutex == nullptr) return ofx::StatErrBadHandle;
  mutexOf(mutex)->lock();
  return ofx::StatOK;
}
Status mutexUnLock(const ofx::MutexHandle mutex) {
  if (mutex == nullptr) return ofx::StatErrBadHandle;
  mutexOf(mutex)->unlock();
  return ofx::StatOK;
}
Status mutexTryLock(const ofx::MutexHandle mutex) {
  if (mutex == nullptr) return ofx::StatErrBadHandle;
  return mutexOf(mutex)->try_lock() ? ofx::StatOK : ofx::StatFailed;
}

}  // namespace

const ofx::MultiThreadSuiteV1 ofx_host::MultiThreadSuite = {
    multiThread, multiThreadNumCPUs, multiThreadIndex, multiThreadIsSpawnedThread,
    mutexCreate, mutexDestroy,       mutexLock,        mutexUnLock,
    mutexTryLock};

}  // namespace ds::test
