/*
 * Builds benchmark cases that copy a frame's bytes with several threads at once. Each case looks
 * up a pool kept per thread count and hands it one job; the caller copies band 0 while the workers
 * copy the rest. A mutex guards the job pointer, the generation and the pending count, which
 * together start the workers and tell the caller when they are done.
 */
#include "bench/thread_floors.h"

#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace ds::bench {
namespace {

// N - 1 kept threads and the caller run band 0 to N - 1 of each job; run() returns once all are
// done.
class BandPool {
 public:
  explicit BandPool(uint32_t bands) : bands_(bands) {
    // Workers start in the body, once every member is initialised, because serve() uses the mutex
    // and condition variables at once.
    for (uint32_t band = 1; band < bands; ++band)
      workers_.emplace_back([this, band] { serve(band); });
  }
  ~BandPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    started_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  void run(const std::function<void(uint32_t band, uint32_t bands)>& job) {
    {
      std::lock_guard lock(mutex_);
      // Storing only the address is enough: run() doesn't return until every worker has finished
      // calling the job.
      job_ = &job;
      pending_ = bands_ - 1;
      ++generation_;
    }
    started_.notify_all();
    job(0, bands_);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return pending_ == 0; });
  }

  // The map is not locked, so calls must come from one thread at a time.
  static BandPool& of(uint32_t bands) {
    static std::map<uint32_t, std::unique_ptr<BandPool>> pools;
    auto& pool = pools[bands];
    if (!pool) pool = std::make_unique<BandPool>(bands);
    return *pool;
  }

 private:
  void serve(uint32_t band) {
    uint64_t seen = 0;
    for (;;) {
      const std::function<void(uint32_t, uint32_t)>* job;
      {
        std::unique_lock lock(mutex_);
        // Comparing generations lets a worker that was not yet waiting at the notification still
        // take the job, and keeps it from running one twice.
        started_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        job = job_;
      }
      (*job)(band, bands_);
      std::lock_guard lock(mutex_);
      if (--pending_ == 0) finished_.notify_one();
    }
  }

  const uint32_t bands_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable started_, finished_;
  const std::function<void(uint32_t, uint32_t)>* job_ = nullptr;
  uint32_t pending_ = 0;
  uint64_t generation_ = 0;
  bool stopping_ = false;
};

}  // namespace

std::vector<FloorCase> threadFloorCases(int32_t w, int32_t h, uint32_t pixelBytes,
                                        uint32_t threads) {
  std::vector<FloorCase> cases;
  const std::string prefix = floorPrefix(pixelBytes) + "-threads" + std::to_string(threads);
  for (const FloorCopy& copy : floorCopies(w, h, pixelBytes)) {
    cases.push_back({prefix + "/" + copy.caseName, [bytes = copy.bytes, threads](Frames& f) {
                       FloorBuffers& buffers = FloorBuffers::of(f.bytes());
                       uint8_t* to = buffers.to.get();
                       const uint8_t* from = buffers.from.get();
                       BandPool::of(threads).run([&](uint32_t band, uint32_t bands) {
                         // Adjacent bands share a boundary, so rounding leaves no gap or overlap:
                         // 10 bytes in 3 bands give 0-3, 3-6 and 6-10.
                         const uint64_t first = bytes * band / bands;
                         const uint64_t end = bytes * (band + 1) / bands;
                         std::memcpy(to + first, from + first, end - first);
                       });
                     }});
  }
  return cases;
}

}  // namespace ds::bench
