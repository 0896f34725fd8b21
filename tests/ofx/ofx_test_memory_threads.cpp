// The memory our host lends the plug-in (the memory suite's blocks and the image effect suite's
// image memory), counted so that a test sees what is not given back; and the multithread suite,
// on a pool of real threads, answering as the test offers.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/ofx/ofx_test_suites.h"

namespace ds::test {

using namespace ofx_host;

namespace {

// Lends memory and threads to the plug-in and keeps enough state for a test to see how they were
// used. Plain blocks and image memory both enter one mutex-guarded set of addresses when handed
// out and leave it when freed, so an unknown address is refused before it is touched. Parallel
// work is queued for kept worker threads while the caller waits for its own job. What the thread
// functions answer is held in atomics, which tests set and read through the functions at the end.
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

// A request for zero bytes takes one, because malloc(0) may return null, and null here has to mean
// that memory ran out.
Status memoryAlloc(void*, size_t bytes, void** data) {
  if (data == nullptr) return ofx::StatErrBadHandle;
  *data = std::malloc(std::max<size_t>(bytes, 1));
  if (*data == nullptr) return ofx::StatErrMemory;
  memoryLedger().add(*data);
  return ofx::StatOK;
}

Status memoryFree(void* data) {
  // The address leaves the ledger before the memory is freed: the other way round, another thread
  // could be given the same address in between, and its new entry would be erased here.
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

// Counts blocks, not bytes, from both suites together: two plain blocks and one image memory still
// out give 3.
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
  // fetch_sub returns the count before the subtraction. With one lock held it returns 1 and leaves
  // 0; with none it returns 0 and leaves -1, so the count is put back to 0 and the unlock is
  // refused.
  if (block->locks.fetch_sub(1) <= 0) {
    ++block->locks;
    return ofx::StatErrBadHandle;
  }
  return ofx::StatOK;
}

namespace {

// ---- Multithread suite: a pool of kept threads ----------------------------------------------

thread_local unsigned int SpawnedIndex = 0;
thread_local bool Spawned = false;

// What the suite answers now; the tests change it between renders.
std::atomic<unsigned int> offeredCpus{std::max(1u, std::thread::hardware_concurrency())};
std::atomic<Status> cpuCountStatus{ofx::StatOK};
std::atomic<OfxLaunch> launch{OfxLaunch::All};
std::atomic<unsigned int> largestCountAsked{0};
std::atomic<bool> suiteOffered{true};

// Threads started when first needed and kept, as a host's render threads are; each job's indices
// are taken by the first free threads, and several renders may hand over jobs at once.
class ThreadPool {
 public:
  // Queues one task per index and blocks until all have returned. The job can live on this stack
  // frame because the wait ends only when finished reaches count. With count 0 nothing is queued
  // and the wait ends at once.
  void run(ofx::ThreadFunctionV1* function, unsigned int count, void* argument) {
    Job job{function, count, argument, 0, {}};
    {
      const std::lock_guard lock(mutex_);
      // The pool grows to the largest count seen, up to MaxThreads: a count of 100 leaves 64
      // threads sharing 100 tasks. A new worker blocks on mutex_ until this scope ends.
      while (workers_.size() < std::min<size_t>(count, MaxThreads)) {
        const auto index = static_cast<unsigned int>(workers_.size());
        workers_.emplace_back([this, index] { serve(index); });
      }
      for (unsigned int index = 0; index < count; ++index) queue_.push_back({&job, index});
    }
    work_.notify_all();
    std::unique_lock lock(mutex_);
    job.done.wait(lock, [&] { return job.finished == count; });
  }

 private:
  static constexpr size_t MaxThreads = 64;
  struct Job {
    ofx::ThreadFunctionV1* function;
    unsigned int count;
    void* argument;
    unsigned int finished = 0;
    std::condition_variable done;
  };
  struct Task {
    Job* job;
    unsigned int index;
  };

  void serve(unsigned int) {
    Spawned = true;
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !queue_.empty(); });
      const Task task = queue_.front();
      queue_.pop_front();
      lock.unlock();
      SpawnedIndex = task.index;
      task.job->function(task.index, task.job->count, task.job->argument);
      lock.lock();
      // Notified with mutex_ still held: the waiter in run cannot return and destroy the condition
      // variable before notify_all is done with it.
      if (++task.job->finished == task.job->count) task.job->done.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<Task> queue_;
  std::vector<std::thread> workers_;
};

// Never destroyed: its threads wait to the end of the process, whatever is torn down before.
ThreadPool& pool() {
  static ThreadPool& threads = *new ThreadPool;
  return threads;
}

Status multiThread(ofx::ThreadFunctionV1 function, unsigned int count, void* argument) {
  if (function == nullptr) return ofx::StatErrBadHandle;
  if (count == 0) count = 1;
  // Raises the recorded maximum without a lock. A failed exchange reloads asked, so if this call
  // brings 8 while another stores 16, the loop ends and 16 stays. It comes before the switch so
  // that refused launches are recorded too.
  unsigned int asked = largestCountAsked.load();
  while (count > asked && !largestCountAsked.compare_exchange_weak(asked, count)) {
  }
  switch (launch.load()) {
    case OfxLaunch::None:
      return ofx::StatFailed;
    // With count 4 the function runs for indices 0 to 2 and is told there are 3 threads; the
    // caller still gets a failure once that work is done.
    case OfxLaunch::AllButLast:
      // A host that could start fewer threads than asked, and says so.
      if (count > 1) pool().run(function, count - 1, argument);
      return ofx::StatFailed;
    case OfxLaunch::All:
      break;
  }
  if (Spawned) {
    // Called from one of the pool's own threads: waiting for the pool there could wait forever.
    for (unsigned int index = 0; index < count; ++index) function(index, count, argument);
    return ofx::StatOK;
  }
  pool().run(function, count, argument);
  return ofx::StatOK;
}

Status multiThreadNumCPUs(unsigned int* count) {
  if (count == nullptr) return ofx::StatErrBadHandle;
  const Status status = cpuCountStatus.load();
  if (status != ofx::StatOK) return status;
  *count = offeredCpus.load();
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
  // The new mutex starts out locked lockCount times by the calling thread. It is recursive, so
  // those locks do not block one another, and the same thread has to unlock it as often before
  // another can take it.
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

// The order here is the suite's own. Several mutex functions share one signature, so two of them
// swapped would still compile.
const ofx::MultiThreadSuiteV1 ofx_host::MultiThreadSuite = {
    multiThread, multiThreadNumCPUs, multiThreadIndex, multiThreadIsSpawnedThread,
    mutexCreate, mutexDestroy,       mutexLock,        mutexUnLock,
    mutexTryLock};

void offerThreads(const OfxThreadOffer& offer) {
  offeredCpus = offer.cpus;
  cpuCountStatus = offer.cpuCountStatus;
  launch = offer.launch;
}

unsigned int largestThreadCountAsked() { return largestCountAsked.load(); }
void forgetThreadCountsAsked() { largestCountAsked = 0; }

const ofx::MultiThreadSuiteV1& hostMultiThreadSuite() { return MultiThreadSuite; }

// Nothing sets the flag back to true, so the suite stays withdrawn for the rest of the process.
void offerNoMultiThreadSuite() { suiteOffered = false; }
bool multiThreadSuiteOffered() { return suiteOffered.load(); }

}  // namespace ds::test
