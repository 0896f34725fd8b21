#include "frei0r/mixer_settings.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>

#include "interface/effect_bits.h"
#include "render/frame_view.h"
#include "render/transition_call.h"

namespace ds::frei0r {

const ParamDescription ParamDescriptions[ParamCount] = {
    {"progress", ParamType::Double,
     "How far the transition has come: 0 shows the first input, 1 the second"},
    {"corner", ParamType::String,
     "The corner of the shrinking picture: top-left, top-right, bottom-left or bottom-right"},
    {"reverse", ParamType::Bool,
     "The first input shrinks into the corner instead of the second growing out of it"},
};

constinit const std::array<CornerSpelling, 2 * std::size(ScreenCorners)> CornerSpellings = [] {
  std::array<CornerSpelling, 2 * std::size(ScreenCorners)> spellings{};
  size_t next = 0;
  for (const ScreenCorner& corner : ScreenCorners) {
    spellings[next++] = {corner.name, cornerBit(corner, RowOrder::TopDown)};
  }
  for (const ScreenCorner& corner : ScreenCorners) {
    spellings[next++] = {corner.shortName, cornerBit(corner, RowOrder::TopDown)};
  }
  return spellings;
}();

const CornerSpelling* findCorner(const char* value) {
  if (value == nullptr) return nullptr;
  const size_t length = strnlen(value, MaxCornerValueBytes + 1);
  if (length > MaxCornerValueBytes) return nullptr;
  const std::string_view text(value, length);
  for (const CornerSpelling& spelling : CornerSpellings) {
    if (text == spelling.name) return &spelling;
  }
  return nullptr;
}

UnknownCornerLog::Verdict UnknownCornerLog::verdictFor(const char* value) {
  Value read{};
  read.null = value == nullptr;
  if (!read.null) {
    const size_t length = strnlen(value, MaxCornerValueBytes + 1);
    read.cut = length > MaxCornerValueBytes;
    read.length = read.cut ? MaxCornerValueBytes : length;
    std::memcpy(read.bytes, value, read.length);
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return Verdict::Quiet;
  for (size_t i = 0; i < count_; ++i) {
    const Value& kept = values_[i];
    if (kept.null == read.null && kept.cut == read.cut && kept.length == read.length &&
        std::memcmp(kept.bytes, read.bytes, read.length) == 0) {
      return Verdict::Quiet;
    }
  }
  if (count_ == ReportedCornerValuesKept) {
    stopped_ = true;
    return Verdict::ReportAndStop;
  }
  values_[count_++] = read;
  return Verdict::Report;
}

bool isDrawableFrameSize(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return false;
  if (width > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
      height > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return false;
  }
  // No object is larger than PTRDIFF_MAX bytes (allocators refuse it), nor than a process's
  // memory, so neither is a frame a host could have allocated.
  const uint64_t rowPitch = rowPitchFor(static_cast<int64_t>(width), Packed32BytesPerPixel);
  const uint64_t largestFrameBytes =
      std::min(static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()), AddressSpaceBytes - 1);
  return height <= largestFrameBytes / rowPitch;
}

TransitionCall makeTransitionCall(const MixerSettings& settings, uint32_t width, uint32_t height,
                                  const uint32_t* sourceA, const uint32_t* sourceB,
                                  uint32_t* output) {
  const uint32_t cornerBit = settings.corner.load(std::memory_order_relaxed)->cornerBit;
  const bool reverse = settings.reverse.load(std::memory_order_relaxed);
  const float progress = progressForCore(settings.progress.load(std::memory_order_relaxed));
  return ds::makeTransitionCall(
      {.output = reinterpret_cast<uint8_t*>(output),
       .sourceA = reinterpret_cast<const uint8_t*>(sourceA),
       .sourceB = reinterpret_cast<const uint8_t*>(sourceB),
       .frameWidth = static_cast<int32_t>(width),
       .rowPitch = static_cast<int64_t>(rowPitchFor(width, Packed32BytesPerPixel)),
       .bytesPerPixel = Packed32BytesPerPixel},
      wholeFrame(static_cast<int32_t>(width), static_cast<int32_t>(height)),
      {.progress = progress, .direction = cornerBit, .options = reverse ? OptReverse : 0u});
}

}  // namespace ds::frei0r
