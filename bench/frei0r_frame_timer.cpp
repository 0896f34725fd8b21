// Times the frei0r module's whole frames and the OpenFX door's whole frames and windows beside
// the copies and the bytes-only twins, as ds_render_bench's frei0r and OpenFX cases do, for
// builds without Google Benchmark: Debian packages none for MinGW, so the 64-bit Windows build
// runs this under Wine (scripts/bench, BENCH_TARGET=windows-x64). Each case is run until it takes
// BENCH_MIN_TIME once to settle the caches and to find its number of iterations; then every
// repetition times each case once, in a new random order each time, so that a slow spell of a
// shared machine falls on all of them. It writes Google Benchmark's JSON (the fields scripts/bench
// reads): every repetition and each case's median, and takes the same options as that program for
// what it does.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "bench/frames.h"
#include "bench/frei0r_cases.h"
#if DS_HAVE_OFX_BUNDLE
#include "bench/ofx_cases.h"
#endif
#include "render/frame_view.h"
#include "tests/support/scale_shapes.h"

namespace ds::bench {
namespace {

struct Options {
  int repetitions = 9;
  double minSeconds = 0.05;
  std::string filter = ".";
  std::string out;  // empty: standard output
};

struct TimedCase {
  std::string name;
  int familyIndex = 0;
  Frames* frames = nullptr;
  DrawFrame draw;
  std::unique_ptr<Frei0rTransition> transition;  // set for the cases through the module
#if DS_HAVE_OFX_BUNDLE
  std::unique_ptr<OfxDoorRender> door;  // set for the cases through the OpenFX door
#endif
  std::string error;  // set: the case is not timed
  uint64_t iterations = 1;
  std::vector<double> nanoseconds;  // per iteration, one per repetition
};

using Clock = std::chrono::steady_clock;

// Keeps the compiler from dropping or merging the frames' writes.
inline void clobberMemory() { asm volatile("" : : : "memory"); }

double timeIterations(TimedCase& c, uint64_t iterations) {
  Frames& f = *c.frames;
  const Clock::time_point start = Clock::now();
  if (c.transition) {
    for (uint64_t i = 0; i < iterations; ++i) {
      c.transition->draw(f);
      clobberMemory();
    }
#if DS_HAVE_OFX_BUNDLE
  } else if (c.door) {
    for (uint64_t i = 0; i < iterations; ++i) {
      c.door->draw();
      clobberMemory();
    }
#endif
  } else {
    for (uint64_t i = 0; i < iterations; ++i) {
      c.draw(f);
      clobberMemory();
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// As Google Benchmark finds a case's iterations: grown by the time each try took, at most
// tenfold, until one try takes the minimum time.
void calibrate(TimedCase& c, double minSeconds) {
  for (uint64_t iterations = 1;;) {
    const double seconds = timeIterations(c, iterations);
    if (seconds >= minSeconds) {
      c.iterations = iterations;
      return;
    }
    const double grown = seconds > 0 ? iterations * minSeconds * 1.4 / seconds : iterations * 10.0;
    iterations =
        std::max(iterations + 1, static_cast<uint64_t>(std::min(grown, iterations * 10.0)));
  }
}

std::vector<TimedCase> casesOf(const Options& options) {
  const std::regex filter(options.filter);
  std::vector<TimedCase> cases;
  int familyIndex = 0;
  for (const test::FrameSize& size : test::BenchFrameSizes) {
    for (Frei0rFrameCase& c : frei0rFrameCases(size.width, size.height)) {
      if (!std::regex_search(c.name, filter)) continue;
      TimedCase timed;
      timed.name = c.name;
      timed.familyIndex = familyIndex++;
      timed.frames = &Frames::of(size.width, size.height, Packed32BytesPerPixel);
      timed.draw = c.draw;
      if (c.module) {
        const Frei0rModule& module = Frei0rModule::get();
        if (module.error.empty()) {
          timed.transition = std::make_unique<Frei0rTransition>(module, *timed.frames, *c.module);
          timed.error = checkFrei0rFrame(*timed.transition, *timed.frames, *c.module);
        } else {
          timed.error = module.error;
        }
      }
      cases.push_back(std::move(timed));
    }
#if DS_HAVE_OFX_BUNDLE
    for (OfxFrameCase& c : ofxFrameCases(size.width, size.height)) {
      if (!std::regex_search(c.name, filter)) continue;
      TimedCase timed;
      timed.name = c.name;
      timed.familyIndex = familyIndex++;
      timed.frames = &Frames::of(size.width, size.height, c.bytesPerPixel);
      timed.draw = c.draw;
      if (c.door) {
        timed.door = OfxDoorRender::open(*timed.frames, *c.door, timed.error);
        if (timed.door) timed.error = checkOfxFrame(*timed.door, *timed.frames, *c.door);
      }
      cases.push_back(std::move(timed));
    }
#endif
  }
  return cases;
}

// Text as a JSON string. Not named quoted: for a std::string, argument-dependent lookup would
// find std::quoted, which <filesystem> (in the OpenFX host's header) brings in.
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (static_cast<unsigned char>(ch) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// The context Google Benchmark writes, as far as scripts/bench reads it: processors and caches.
std::string contextJson() {
  std::string caches;
#if defined(_WIN32)
  DWORD length = 0;
  GetLogicalProcessorInformation(nullptr, &length);
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries(
      length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
  if (!entries.empty() && GetLogicalProcessorInformation(entries.data(), &length)) {
    const char* const Types[] = {"Unified", "Instruction", "Data", "Trace"};
    std::vector<std::pair<int, DWORD>> seen;  // one entry per level and type, as Google's
    for (const SYSTEM_LOGICAL_PROCESSOR_INFORMATION& entry : entries) {
      if (entry.Relationship != RelationCache) continue;
      const CACHE_DESCRIPTOR& cache = entry.Cache;
      const std::pair<int, DWORD> key{cache.Level, static_cast<DWORD>(cache.Type)};
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      if (!caches.empty()) caches += ", ";
      caches += "{\"type\": " + jsonString(Types[cache.Type & 3]) +
                ", \"level\": " + std::to_string(cache.Level) +
                ", \"size\": " + std::to_string(cache.Size) + "}";
    }
  }
  // The machine's processors, not those the run is pinned to.
  const unsigned processors = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
#else
  const unsigned processors = std::thread::hardware_concurrency();
#endif
  return "{\"executable\": \"ds_frei0r_frame_timer\", \"num_cpus\": " + std::to_string(processors) +
         ", \"caches\": [" + caches + "]}";
}

std::string resultsJson(const std::vector<TimedCase>& cases, int repetitions) {
  std::string out = "{\n  \"context\": " + contextJson() + ",\n  \"benchmarks\": [";
  const char* separator = "\n";
  auto entry = [&](const TimedCase& c, const std::string& fields) {
    out += separator;
    separator = ",\n";
    out += "    {\"run_name\": " + jsonString(c.name) +
           ", \"family_index\": " + std::to_string(c.familyIndex) + ", " + fields + "}";
  };
  for (const TimedCase& c : cases) {
    if (!c.error.empty()) {
      entry(c, "\"name\": " + jsonString(c.name) +
                   ", \"error_occurred\": true, \"error_message\": " + jsonString(c.error));
      continue;
    }
    const double frameBytes = static_cast<double>(c.frames->bytes());
    auto timing = [&](double nanoseconds) {
      return ", \"repetitions\": " + std::to_string(repetitions) +
             ", \"iterations\": " + std::to_string(c.iterations) +
             ", \"real_time\": " + number(nanoseconds) + ", \"time_unit\": \"ns\"" +
             ", \"bytes_per_second\": " + number(frameBytes / nanoseconds * 1e9);
    };
    for (size_t i = 0; i < c.nanoseconds.size(); ++i) {
      entry(c, "\"name\": " + jsonString(c.name) + ", \"run_type\": \"iteration\"" +
                   ", \"repetition_index\": " + std::to_string(i) + timing(c.nanoseconds[i]));
    }
    std::vector<double> sorted = c.nanoseconds;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    entry(c, "\"name\": " + jsonString(c.name + "_median") +
                 ", \"run_type\": \"aggregate\", \"aggregate_name\": \"median\"" + timing(median));
  }
  return out + "\n  ]\n}\n";
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view flag, std::string& into) {
      if (arg.substr(0, flag.size()) != flag) return false;
      into = arg.substr(flag.size());
      return true;
    };
    std::string text;
    if (value("--benchmark_repetitions=", text)) {
      options.repetitions = std::max(1, std::atoi(text.c_str()));
    } else if (value("--benchmark_min_time=", text)) {
      options.minSeconds = std::atof(text.c_str());  // "0.05" or "0.05s"
    } else if (value("--benchmark_filter=", text)) {
      options.filter = text;
    } else if (value("--benchmark_out=", text)) {
      options.out = text;
    } else if (arg != "--benchmark_out_format=json") {
      std::fprintf(stderr,
                   "%s: unrecognized argument %s\n"
                   "takes --benchmark_repetitions=N --benchmark_min_time=SECONDS "
                   "--benchmark_filter=REGEX --benchmark_out=FILE --benchmark_out_format=json\n",
                   argv[0], argv[i]);
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace ds::bench

int main(int argc, char** argv) {
  using namespace ds::bench;
  Options options;
  if (!parse(argc, argv, options)) return 2;
  std::vector<TimedCase> cases;
  try {
    cases = casesOf(options);
  } catch (const std::regex_error& error) {
    std::fprintf(stderr, "bad --benchmark_filter: %s\n", error.what());
    return 2;
  }
  std::vector<TimedCase*> order;
  for (TimedCase& c : cases) {
    if (!c.error.empty()) {
      std::fprintf(stderr, "skipped %s: %s\n", c.name.c_str(), c.error.c_str());
      continue;
    }
    calibrate(c, options.minSeconds);
    order.push_back(&c);
  }
  std::mt19937 random(std::random_device{}());
  for (int repetition = 0; repetition < options.repetitions; ++repetition) {
    std::fprintf(stderr, "repetition %d of %d, %zu cases\n", repetition + 1, options.repetitions,
                 order.size());
    std::shuffle(order.begin(), order.end(), random);
    for (TimedCase* c : order) {
      c->nanoseconds.push_back(timeIterations(*c, c->iterations) * 1e9 /
                               static_cast<double>(c->iterations));
    }
  }
  const std::string json = resultsJson(cases, options.repetitions);
  FILE* out = options.out.empty() ? stdout : std::fopen(options.out.c_str(), "wb");
  if (out == nullptr || std::fwrite(json.data(), 1, json.size(), out) != json.size()) {
    std::fprintf(stderr, "cannot write %s\n", options.out.c_str());
    return 1;
  }
  if (out != stdout) std::fclose(out);
  return 0;
}
