// Work on many frames spread over threads, with the results handed back one by one in the order
// of their numbers, so that what is written never depends on how many threads did the work.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tools/preview/frame_image.h"
#include "tools/preview/preview_render.h"

namespace ds::preview {

// How many results each thread may have finished ahead of the one the caller waits for. Two
// keeps every thread busy while the caller writes; more would only hold more frames in memory.
inline constexpr int ResultsAheadPerThread = 2;

// The machine's cores, at least 1.
int defaultThreadCount();

// Calls produce(index, worker) for every index below `count` on `threads` threads (worker is the
// thread's number, for state it keeps between calls) and consume(index, result) on the calling
// thread, in increasing index order. At most threads * ResultsAheadPerThread results exist at
// once, whatever `count` is. With one thread everything happens on the calling thread, in turn.
//
// An exception from produce reaches the caller when its index's turn comes, so the failure
// reported is the same whatever the threads; one from consume stops the work. Either way every
// thread has ended before runInOrder returns or throws.
template <class Result>
void runInOrder(size_t count, int threads, const std::function<Result(size_t, int)>& produce,
                const std::function<void(size_t, Result&&)>& consume) {
  if (threads <= 1 || count <= 1) {
    for (size_t index = 0; index < count; ++index) consume(index, produce(index, 0));
    return;
  }
  threads = static_cast<int>(std::min(count, static_cast<size_t>(threads)));
  const size_t capacity = static_cast<size_t>(threads) * ResultsAheadPerThread;
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr failure;
    bool done = false;
  };
  std::vector<Slot> slots(capacity);  // index % capacity
  std::mutex lock;
  std::condition_variable changed;
  size_t nextToClaim = 0;
  size_t nextToConsume = 0;
  bool stopping = false;

  auto work = [&](int worker) {
    for (;;) {
      size_t index = 0;
      {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] {
          return stopping || nextToClaim >= count || nextToClaim < nextToConsume + capacity;
        });
        if (stopping || nextToClaim >= count) return;
        index = nextToClaim++;
      }
      Slot finished;
      try {
        finished.result.emplace(produce(index, worker));
      } catch (...) {
        finished.failure = std::current_exception();
      }
      finished.done = true;
      {
        std::lock_guard guard(lock);
        slots[index % capacity] = std::move(finished);
      }
      changed.notify_all();
    }
  };

  std::vector<std::thread> pool;
  auto stopAll = [&] {
    {
      std::lock_guard guard(lock);
      stopping = true;
    }
    changed.notify_all();
    for (std::thread& thread : pool) thread.join();
  };
  try {
    for (int worker = 0; worker < threads; ++worker) pool.emplace_back(work, worker);
    for (size_t index = 0; index < count; ++index) {
      Slot ready;
      {
        std::unique_lock guard(lock);
        Slot& slot = slots[index % capacity];
        changed.wait(guard, [&] { return slot.done; });
        ready = std::move(slot);
        slot = Slot{};
        nextToConsume = index + 1;
      }
      changed.notify_all();
      if (ready.failure) std::rethrow_exception(ready.failure);
      consume(index, std::move(*ready.result));
    }
  } catch (...) {
    stopAll();
    throw;
  }
  stopAll();
}

// One frame of the transition to render.
struct FrameJob {
  EffectSettings settings;
  float progress = 0.0f;
};

// renderPreviewFrame for one job; ToolError when the effect does not render it.
void renderJob(const Frame& a, const Frame& b, const FrameJob& job, Frame& output);

// Renders every job between A and B on `threads` threads through renderPreviewFrame, turns each
// rendered frame into a Result with finish(frame) on the same thread, and hands the
// results to consume(index, result) in order. `checkInterrupt` runs before each frame and throws
// to stop the run; a frame the effect refuses throws ToolError.
template <class Result>
void renderInOrder(const Frame& a, const Frame& b, const std::vector<FrameJob>& jobs, int threads,
                   const std::function<void()>& checkInterrupt,
                   const std::function<Result(const Frame&)>& finish,
                   const std::function<void(size_t, Result&&)>& consume) {
  const int workers = static_cast<int>(
      std::clamp(jobs.size(), size_t{1}, static_cast<size_t>(std::max(1, threads))));
  std::vector<Frame> outputs(static_cast<size_t>(workers), Frame(a.width(), a.height()));
  runInOrder<Result>(
      jobs.size(), workers,
      [&](size_t index, int worker) {
        if (checkInterrupt) checkInterrupt();
        Frame& output = outputs[static_cast<size_t>(worker)];
        renderJob(a, b, jobs[index], output);
        return finish(output);
      },
      consume);
}

}  // namespace ds::preview
