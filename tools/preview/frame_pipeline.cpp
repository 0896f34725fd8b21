/*
 * Estimates how many render threads the available memory can hold, and renders single frame jobs
 * for the workers. memoryRoom gathers the limits from /proc, the control groups and the address
 * space limit, threadWorkingSetBytes prices one thread from the frame size, and chooseThreads
 * divides the one by the other and words a note when the room falls short. A limit that cannot be
 * read stays absent and restricts nothing. The functions keep no state between calls.
 */
#include "tools/preview/frame_pipeline.h"

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "render/frame_view.h"
#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace {

constexpr uint64_t Kibibyte = 1024;
constexpr uint64_t Mebibyte = Kibibyte * 1024;
constexpr uint64_t Gibibyte = Mebibyte * 1024;
// Address space each thread takes beyond its data: its stack (8 MiB by default) and the
// 64 MiB that glibc reserves for the thread's own malloc arena.
constexpr uint64_t ThreadAddressSpaceBytes = 72 * Mebibyte;

// A "Name:   1234 kB" line of a /proc file, in bytes.
std::optional<uint64_t> procKibibytes(const char* file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // The colon is part of the match, so a longer field name that merely begins with `name` is
    // passed over.
    if (line.rfind(name + ":", 0) != 0) continue;
    unsigned long long value = 0;
    if (std::sscanf(line.c_str() + name.size() + 1, "%llu", &value) != 1) return std::nullopt;
    return value * Kibibyte;
  }
  return std::nullopt;
}

std::optional<uint64_t> fileNumber(const std::string& file) {
  std::ifstream in(file);
  unsigned long long value = 0;
  if (!(in >> value)) return std::nullopt;  // also "max": no limit
  return value;
}

// The least room any cgroup v2 above the process leaves: its memory.max less what it uses,
// counting the inactive file cache as free, as MemAvailable does.
std::optional<uint64_t> cgroupRoom() {
  std::ifstream in("/proc/self/cgroup");
  std::string line, group;
  while (std::getline(in, line)) {
    // The version 2 entry has an empty controller list: "0::/a/b" leaves "/a/b" here.
    if (line.rfind("0::", 0) == 0) group = line.substr(3);
  }
  if (group.empty()) return std::nullopt;
  std::optional<uint64_t> least;
  // A parent's limit binds its children too, so each level is tried: "/a/b", then "/a", then the
  // empty path, which is the mount point itself.
  for (std::string path = group;; path = path.substr(0, path.rfind('/'))) {
    const std::string folder = "/sys/fs/cgroup" + path;
    const std::optional<uint64_t> limit = fileNumber(folder + "/memory.max");
    const std::optional<uint64_t> used = fileNumber(folder + "/memory.current");
    // A level with no numeric limit, or whose files cannot be read, does not bound the result.
    if (limit && used) {
      uint64_t inUse = *used;
      std::ifstream stat(folder + "/memory.stat");
      std::string key;
      unsigned long long value = 0;
      while (stat >> key >> value) {
        // Takes off no more than is left, since an unsigned wrap would turn a small use into a
        // huge one.
        if (key == "inactive_file") inUse -= std::min<uint64_t>(inUse, value);
      }
      const uint64_t room = *limit > inUse ? *limit - inUse : 0;
      least = least ? std::min(*least, room) : room;
    }
    if (path.empty() || path == "/") break;
  }
  return least;
}

// What a thread allocates for one PNG frame, in bytes.
struct FrameBytes {
  uint64_t frame, picture, filtered, png;
};

// For 1920x1080 the picture is 6,220,800 bytes, the filtered rows 6,221,880, and the file at worst
// 6,221,880 + 94 * 5 + 64 = 6,222,414. Negative sizes count as zero, and the products are taken in
// 64 bits.
FrameBytes frameBytes(int width, int height) {
  const uint64_t rows = static_cast<uint64_t>(std::max(0, height));
  const uint64_t picture = uint64_t{3} * static_cast<uint64_t>(std::max(0, width)) * rows;
  const uint64_t filtered = picture + rows;  // a filter byte before each row
  // At the worst stored blocks: 5 bytes of header for each 65535 bytes, and the zlib wrapper.
  return {rowPitchFor(std::max(0, width), PackedBgrBytesPerPixel) * rows, picture, filtered,
          filtered + filtered / 65535 * 5 + 64};
}

std::string memoryText(uint64_t bytes) {
  char text[32];
  if (bytes >= Gibibyte) {
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / Gibibyte);
  } else {
    // Rounded up, so that a need of a few bytes shows as 1 MiB and not as 0.
    std::snprintf(text, sizeof text, "%llu MiB",
                  static_cast<unsigned long long>((bytes + Mebibyte - 1) / Mebibyte));
  }
  return text;
}

std::string threadsText(long long threads) {
  return std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

}  // namespace

int defaultThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

MemoryRoom memoryRoom() {
  MemoryRoom room;
  room.physicalBytes = procKibibytes("/proc/meminfo", "MemAvailable");
  if (const std::optional<uint64_t> group = cgroupRoom()) {
    // With both figures known the smaller one binds; with one known it stands alone.
    room.physicalBytes = room.physicalBytes ? std::min(*room.physicalBytes, *group) : *group;
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    // When VmSize cannot be read, the whole limit counts as room.
    const uint64_t mapped = procKibibytes("/proc/self/status", "VmSize").value_or(0);
    room.addressSpaceBytes = limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
  }
  return room;
}

// The compressed file counts three times: the one being made and the two that may wait. At
// 1920x1080 the sum is 37,330,722 bytes, which memoryText shows as 36 MiB.
uint64_t threadWorkingSetBytes(int width, int height) {
  const FrameBytes bytes = frameBytes(width, height);
  return bytes.frame + bytes.picture + bytes.filtered + bytes.png +
         ResultsAheadPerThread * bytes.png;
}

ThreadChoice chooseThreads(int requested, int cores, int width, int height, long long renders,
                           const MemoryRoom& room) {
  const long long wanted = requested > 0 ? requested : std::max(1, cores);
  // No more threads work than there are frames to render.
  const long long working = std::clamp(renders, 1LL, wanted);
  const uint64_t perThread = threadWorkingSetBytes(width, height);
  // The one file the calling thread writes while the others work.
  const uint64_t shared = frameBytes(width, height).png;
  struct Limit {
    std::optional<uint64_t> bytes;
    uint64_t perThread;
    const char* what;
  };
  // Stacks and arenas are charged to the address space alone: they are reserved in full there, but
  // take physical memory only as their pages are touched.
  const Limit limits[] = {
      {room.physicalBytes, perThread, "of memory is available"},
      {room.addressSpaceBytes, perThread + ThreadAddressSpaceBytes,
       "of address space is left under ulimit -v"},
  };
  // Starting from the threads that will have work means a limit matters only when it holds fewer
  // than those: 8 threads for 3 frames bring no note if 3 fit.
  long long fitting = working;
  const Limit* tightest = nullptr;
  for (const Limit& limit : limits) {
    if (!limit.bytes) continue;
    // With 200 MiB available at 1920x1080, 209,715,200 less the shared 6,222,414, divided by
    // 37,330,722, gives 5 threads. Capping at `wanted` keeps the quotient within the signed type.
    const uint64_t left = *limit.bytes > shared ? *limit.bytes - shared : 0;
    const long long fits = static_cast<long long>(
        std::min<uint64_t>(left / limit.perThread, static_cast<uint64_t>(wanted)));
    if (fits < fitting) {
      fitting = fits;
      tightest = &limit;
    }
  }
  ThreadChoice choice;
  // May exceed the number of frames; renderInOrder and runInOrder cut it down to the jobs they
  // get.
  choice.threads = static_cast<int>(wanted);
  if (tightest == nullptr) return choice;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string need =
      memoryText(shared + static_cast<uint64_t>(working) * tightest->perThread);
  const std::string have = memoryText(*tightest->bytes) + " " + tightest->what;
  if (requested > 0) {
    choice.note = "--threads " + std::to_string(requested) + " may need up to " + need + " for " +
                  size + " frames, and " + have + "; " +
                  (fitting > 0 ? "at most " + threadsText(fitting) + " would fit"
                               : "even one thread may not fit");
  } else if (fitting > 0) {
    choice.threads = static_cast<int>(fitting);
    choice.note = "using " + threadsText(fitting) + ", not " + std::to_string(wanted) +
                  ": each needs up to " + memoryText(tightest->perThread) + " for " + size +
                  " frames, and " + have + " (--threads N chooses)";
  } else {
    // Not even one thread fits by this worst-case estimate, yet the run is still allowed, with a
    // warning, as frames that compress well need less.
    choice.threads = 1;
    choice.note = "one thread may need up to " + memoryText(shared + tightest->perThread) +
                  " for " + size + " frames, and " + have + ": the run may fail for lack of memory";
  }
  return choice;
}

void renderJob(const Frame& a, const Frame& b, const FrameJob& job, Frame& output) {
  // Only an answer of 1 counts as rendered. With several threads, the error thrown below is caught
  // in runInOrder's worker and raised again on the calling thread when this frame's turn comes.
  if (renderPreviewFrame(a, b, job.settings, job.progress, output) == 1) return;
  std::string message = "the effect could not render the frame at progress " +
                        progressLabel(job.progress) + " (it answered -1";
  if (job.settings.usesHostCompositor()) {
    message += "; a border goes through the host compositor, which failed or is missing";
  }
  throw ToolError(ExitFailure, message + "); nothing was written");
}

}  // namespace ds::preview
