// Fuzzes the frei0r entry points as a careless host could call them: instances of any size,
// parameters set and read in any order with any values, indices and strings, frames drawn in
// between. Every read must give back what a model of the settings holds, every frame must be the
// reference's, and calls that cannot draw must write nothing. Frames and string values end at
// guard pages, so a read or write past them faults.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frei0r/frei0r_api.h"
#include "frei0r/mixer_settings.h"
#include "fuzz/fuzzed_double.h"
#include "fuzz/noise_frame.h"
#include "interface/effect_bits.h"
#include "render/transition.h"
#include "tests/support/frei0r_model.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/reference.h"

namespace {

using ds::test::GuardedBuffer;

FILE* findingsStream = nullptr;

[[noreturn]] void finding(const char* what) {
  std::fprintf(findingsStream != nullptr ? findingsStream : stderr, "frei0r fuzzer: %s\n", what);
  std::abort();
}

// The module writes one line to standard error for each corner it refuses: counted here rather
// than printed, which both keeps the log readable and lets every input check the count.
size_t loggedLines = 0;

ssize_t countLines(void* /*cookie*/, const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) loggedLines += bytes[i] == '\n' ? 1 : 0;
  return static_cast<ssize_t>(size);
}

using ds::test::Frei0rCorner;
using ds::test::Frei0rCorners;

// What the instance must hold: the values last set, as the host reads them back, and the unknown
// corner values it has reported (as the bytes it reads of each; null as no bytes).
struct Model {
  double progress = 0.0;
  const Frei0rCorner* corner = nullptr;
  bool reverse = false;
  std::set<std::optional<std::string>> reportedCorners;
  bool reportsStopped = false;

  // The lines an unknown value must make: one the first time, none after, none once the instance
  // has said it stops reporting (on the line of the first value past those it keeps).
  size_t linesForUnknown(std::optional<std::string> read) {
    if (reportsStopped || reportedCorners.count(read) != 0) return 0;
    if (reportedCorners.size() == ds::frei0r::ReportedCornerValuesKept) {
      reportsStopped = true;
    } else {
      reportedCorners.insert(std::move(read));
    }
    return 1;
  }
};

bool sameDouble(double a, double b) {
  return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, sizeof a) == 0;
}

struct FrameSize {
  uint32_t width;
  uint32_t height;
  bool drawable;
};

// Small frames, or sizes no host can have frames of: zero, beyond the core's 32-bit coordinates,
// larger than any object, or within a pointer difference but beyond any process's memory. Never
// a merely large size: the buffers passed are small.
FrameSize frameSizeFrom(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<int>(0, 10)) {
    case 6:
      return {0, input.ConsumeIntegralInRange<uint32_t>(0, 16), false};
    case 7:
      return {input.ConsumeIntegralInRange<uint32_t>(1, 24), 0, false};
    case 8: {
      const auto huge = input.ConsumeIntegralInRange<uint32_t>(0x80000000u, 0xFFFFFFFFu);
      const auto other = input.ConsumeIntegral<uint32_t>();
      return input.ConsumeBool() ? FrameSize{huge, other, false} : FrameSize{other, huge, false};
    }
    case 9:
      return {input.ConsumeIntegralInRange<uint32_t>(0x60000000u, 0x7FFFFFFFu),
              input.ConsumeIntegralInRange<uint32_t>(0x60000000u, 0x7FFFFFFFu), false};
    case 10: {
      // At least AddressSpaceBytes and at most PTRDIFF_MAX, either side the wider.
      const auto wide = input.ConsumeIntegralInRange<uint32_t>(0x4000000u, 0x7FFFFFFFu);
      const uint64_t rowPitch = uint64_t{wide} * 4;
      const uint64_t fewest = (ds::frei0r::AddressSpaceBytes + rowPitch - 1) / rowPitch;
      const uint64_t most = std::min<uint64_t>(
          0x7FFFFFFFu, static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()) / rowPitch);
      const auto other =
          static_cast<uint32_t>(input.ConsumeIntegralInRange<uint64_t>(fewest, most));
      return input.ConsumeBool() ? FrameSize{wide, other, false} : FrameSize{other, wide, false};
    }
    default:
      return {input.ConsumeIntegralInRange<uint32_t>(1, 24),
              input.ConsumeIntegralInRange<uint32_t>(1, 16), true};
  }
}

class Session {
 public:
  Session(FuzzedDataProvider& input, FrameSize size)
      : input_(input),
        size_(size),
        random_(input.ConsumeIntegral<uint32_t>()),
        frameBytes_(size.drawable ? size_t{size.width} * size.height * 4 : 64),
        output_(frameBytes_, GuardedBuffer::Placement::FlushEnd, random_),
        sourceA_(frameBytes_, placementFrom(input), random_),
        sourceB_(frameBytes_, placementFrom(input), random_),
        instance_(f0r_construct(size.width, size.height)) {
    if (instance_ == nullptr) finding("f0r_construct answered null");
    // Whatever the defaults are, they read back as valid settings.
    f0r_get_param_value(instance_, &model_.progress, ds::frei0r::ParamProgress);
    char* corner = nullptr;
    f0r_get_param_value(instance_, &corner, ds::frei0r::ParamCorner);
    if (corner == nullptr || (model_.corner = ds::test::frei0rCornerNamed(corner)) == nullptr) {
      finding("default corner is not a corner");
    }
    double reverse = -1.0;
    f0r_get_param_value(instance_, &reverse, ds::frei0r::ParamReverse);
    if (reverse != 0.0 && reverse != 1.0) finding("default reverse is not 0 or 1");
    model_.reverse = reverse == 1.0;
  }
  ~Session() { f0r_destruct(instance_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void step() {
    switch (input_.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: {
        double value = ds::fuzz::fuzzedDouble(input_);
        f0r_set_param_value(instance_, &value, ds::frei0r::ParamProgress);
        model_.progress = value;
        break;
      }
      case 1: {
        double value = ds::fuzz::fuzzedDouble(input_);
        f0r_set_param_value(instance_, &value, ds::frei0r::ParamReverse);
        model_.reverse = value >= 0.5;
        break;
      }
      case 2:
        setCornerFromBytes();
        break;
      case 3: {
        const Frei0rCorner& spelling =
            Frei0rCorners[input_.ConsumeIntegralInRange<size_t>(0, std::size(Frei0rCorners) - 1)];
        setCorner(spelling.name, std::strlen(spelling.name) + 1, &spelling);
        break;
      }
      case 4: {
        const size_t before = loggedLines;
        char* none = nullptr;
        f0r_set_param_value(instance_, &none, ds::frei0r::ParamCorner);
        if (loggedLines != before + model_.linesForUnknown(std::nullopt)) {
          finding("a null corner was not reported once on one line");
        }
        break;
      }
      case 5: {
        // Indices no parameter has, with either kind of value.
        double number = ds::fuzz::fuzzedDouble(input_);
        char* string = const_cast<char*>(Frei0rCorners[0].name);
        const int index = badIndexFrom();
        f0r_set_param_value(
            instance_,
            input_.ConsumeBool() ? static_cast<void*>(&number) : static_cast<void*>(&string),
            index);
        GuardedBuffer target(sizeof(double));
        std::memset(target.data(), 0xA5, target.size());
        f0r_get_param_value(instance_, target.data(), index);
        for (size_t i = 0; i < target.size(); ++i) {
          if (target.data()[i] != 0xA5) finding("get of an unknown index wrote");
        }
        break;
      }
      case 6: {
        const int index =
            input_.ConsumeBool() ? input_.ConsumeIntegralInRange<int>(0, 2) : badIndexFrom();
        f0r_set_param_value(instance_, nullptr, index);
        f0r_get_param_value(instance_, nullptr, index);
        break;
      }
      case 7:
        checkReadBack();
        break;
      case 8:
        checkUpdate2();
        break;
      default:
        checkUpdate();
        break;
    }
  }

  void checkReadBack() {
    double progress = 0.0;
    f0r_get_param_value(instance_, &progress, ds::frei0r::ParamProgress);
    if (!sameDouble(progress, model_.progress)) finding("progress read back differs");
    char* corner = nullptr;
    f0r_get_param_value(instance_, &corner, ds::frei0r::ParamCorner);
    if (corner == nullptr || std::strcmp(corner, model_.corner->name) != 0) {
      finding("corner read back differs");
    }
    double reverse = -1.0;
    f0r_get_param_value(instance_, &reverse, ds::frei0r::ParamReverse);
    if (reverse != (model_.reverse ? 1.0 : 0.0)) finding("reverse read back differs");
  }

  void checkUpdate2() {
    const double time = ds::fuzz::fuzzedDouble(input_);
    const uint32_t* first = sourceA_.pixels();
    const uint32_t* second = sourceB_.pixels();
    uint32_t* output = output_.pixels();
    bool drawn = size_.drawable;
    switch (input_.ConsumeIntegralInRange<int>(0, 7)) {
      case 5:
        first = nullptr;
        drawn = false;
        break;
      case 6:
        second = nullptr;
        drawn = false;
        break;
      case 7:
        output = nullptr;
        drawn = false;
        break;
      default:
        break;
    }
    // The third input of a mixer2 is null, but a host may pass anything there.
    const uint32_t* third = input_.ConsumeBool() ? sourceA_.pixels() : nullptr;
    output_.snapshot();
    f0r_update2(instance_, time, first, second, third, output);
    checkSourcesUnchanged();
    if (!drawn) {
      if (!output_.unchanged()) finding("update2 wrote a frame it cannot draw");
      return;
    }
    const ds::TransitionCall call = ds::test::frei0rModelCall(
        output_.buffer.data(), sourceA_.buffer.data(), sourceB_.buffer.data(),
        static_cast<int32_t>(size_.width), static_cast<int32_t>(size_.height), model_.progress,
        model_.corner->cornerBit, model_.reverse);
    const ds::test::ReferenceFrame expected = ds::test::referenceFrame(call);
    if (expected.regionPixels.size() != frameBytes_) finding("the reference refused the frame");
    if (std::memcmp(output_.buffer.data(), expected.regionPixels.data(), frameBytes_) != 0) {
      finding("update2 differs from the reference");
    }
  }

  // A single input is shown as it is, whatever the settings.
  void checkUpdate() {
    const bool nullInput = input_.ConsumeIntegralInRange<int>(0, 7) == 7;
    const bool nullOutput = input_.ConsumeIntegralInRange<int>(0, 7) == 7;
    output_.snapshot();
    f0r_update(instance_, ds::fuzz::fuzzedDouble(input_), nullInput ? nullptr : sourceA_.pixels(),
               nullOutput ? nullptr : output_.pixels());
    checkSourcesUnchanged();
    if (!size_.drawable || nullInput || nullOutput) {
      if (!output_.unchanged()) finding("update wrote a frame it cannot draw");
      return;
    }
    if (std::memcmp(output_.buffer.data(), sourceA_.buffer.data(), frameBytes_) != 0) {
      finding("update does not show its input");
    }
  }

 private:
  static GuardedBuffer::Placement placementFrom(FuzzedDataProvider& input) {
    return input.ConsumeBool() ? GuardedBuffer::Placement::FlushStart
                               : GuardedBuffer::Placement::FlushEnd;
  }

  int badIndexFrom() {
    const int index = input_.ConsumeIntegral<int>();
    if (index < 0 || index > 2) return index;
    const int near[] = {-1, 3, INT_MIN, INT_MAX};
    return near[index];
  }

  // The host's string in a buffer of exactly its bytes, ending at a guard page. Without a
  // terminator only when it is longer than any value the module reads: a host's string always
  // ends somewhere, and the module must stop looking well before a long one does.
  void setCornerFromBytes() {
    const auto wanted =
        input_.ConsumeIntegralInRange<size_t>(0, 3 * ds::frei0r::MaxCornerValueBytes);
    std::string bytes = input_.ConsumeBytesAsString(wanted);
    const bool hasTerminator = bytes.find('\0') != std::string::npos;
    const bool unterminated =
        !hasTerminator && bytes.size() > ds::frei0r::MaxCornerValueBytes && input_.ConsumeBool();
    if (!hasTerminator && !unterminated) bytes.push_back('\0');
    const std::string value = unterminated ? std::string() : std::string(bytes.c_str());
    const Frei0rCorner* expected = unterminated ? nullptr : ds::test::frei0rCornerNamed(value);
    setCorner(bytes.data(), bytes.size(), expected);
  }

  void setCorner(const char* bytes, size_t size, const Frei0rCorner* expected) {
    GuardedBuffer buffer(size);
    std::memcpy(buffer.data(), bytes, size);
    char* value = static_cast<char*>(static_cast<void*>(buffer.data()));
    const size_t before = loggedLines;
    f0r_set_param_value(instance_, &value, ds::frei0r::ParamCorner);
    if (expected != nullptr) {
      if (loggedLines != before) finding("a valid corner was reported");
      model_.corner = expected;
    } else {
      // What the module reads of the value: a value longer than it reads is known by the bytes
      // read and the mark of having been cut short.
      const size_t length = strnlen(bytes, std::min(size, ds::frei0r::MaxCornerValueBytes + 1));
      std::string read(bytes, std::min(length, ds::frei0r::MaxCornerValueBytes));
      if (length > ds::frei0r::MaxCornerValueBytes) read += std::string(1, '\0') + "cut short";
      if (loggedLines != before + model_.linesForUnknown(std::move(read))) {
        finding("an unknown corner was not reported once on one line");
      }
    }
    // The module matched the string and kept nothing of it.
    std::memset(buffer.data(), '?', size);
  }

  void checkSourcesUnchanged() const {
    if (!sourceA_.unchanged() || !sourceB_.unchanged()) finding("a source changed");
  }

  FuzzedDataProvider& input_;
  FrameSize size_;
  std::mt19937 random_;
  size_t frameBytes_;
  ds::fuzz::NoiseFrame output_, sourceA_, sourceB_;
  f0r_instance_t instance_;
  Model model_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  if (f0r_init() != 1) finding("f0r_init did not answer 1");
  // libFuzzer took its own handle on standard error at start-up and the sanitizers write to the
  // descriptor: only the module's messages, which name `stderr` when written, go to the counter.
  findingsStream = stderr;
  FILE* counter =
      fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, countLines, nullptr, nullptr});
  if (counter == nullptr) finding("fopencookie failed");
  std::setvbuf(counter, nullptr, _IONBF, 0);
  stderr = counter;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  Session session(input, frameSizeFrom(input));
  for (int steps = 0; steps < 32 && input.remaining_bytes() > 0; ++steps) session.step();
  session.checkReadBack();
  session.checkUpdate2();
  return 0;
}
