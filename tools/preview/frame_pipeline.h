// Work on many frames spread over threads, with the results handed back one by one in the order
// of their numbers, so that what is written never depends on how many threads did the work.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/preview/frame_types.h"
#include "tools/preview/preview_render.h"

namespace ds::preview {

// How many results each thread may have finished ahead of the one the caller waits for. Two
// keeps every thread busy while the caller writes; more would only hold more frames in memory.
inline constexpr int ResultsAheadPerThread = 2;

// The machine's cores, at least 1.
int defaultThreadCount();

// How much more memory the process may take, in bytes; each is absent when unknown or unlimited.
struct MemoryRoom {
  // MemAvailable of /proc/meminfo, or less when the process's control group (cgroup v2)
  // leaves less.
  std::optional<uint64_t> physicalBytes;
  // RLIMIT_AS (ulimit -v) less what the process has mapped already.
  std::optional<uint64_t> addressSpaceBytes;
};
MemoryRoom memoryRoom();

// The most one thread holds at once while it makes PNG frames of width x height, the largest
// work it is given (a sheet cell or a video frame holds less), at the worst, a picture that does
// not compress: the frame it renders into, the picture converted from it, the PNG's filtered
// rows and its room for the compressed file, and ResultsAheadPerThread finished files.
uint64_t threadWorkingSetBytes(int width, int height);

struct ThreadChoice {
  int threads = 1;
  std::string note;  // one line for standard error when memory limits the threads; else empty
};

// The threads for `renders` frames of width x height. `requested` is --threads (0 for the
// default, `cores`): the default is lowered to what the memory holds, an explicit number is
// kept, and either way the note says when memory is short.
ThreadChoice chooseThreads(int requested, int cores, int width, int height, long long renders,
                           const MemoryRoom& room);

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
