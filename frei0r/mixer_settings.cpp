#include "frei0r/mixer_settings.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "interface/effect_bits.h"
#include "render/frame_view.h"
#include "render/transition_call.h"

namespace ds::frei0r {

namespace {

// frei0r's hosts hand the pictures over as inputs in order; the corner is typed by name.
constexpr PictureNames Frei0rPictures{"the first input", "the second"};
constexpr auto Frei0rHints = hintsFor(Frei0rPictures, /*choiceByName=*/true);

}  // namespace

const ParamDescription ParamDescriptions[ParamCount] = {
    {ProgressParameter.name, ProgressParameter.type, Frei0rHints[ParamProgress].c_str()},
    {CornerParameter.name, CornerParameter.type, Frei0rHints[ParamCorner].c_str()},
    {ReverseParameter.name, ReverseParameter.type, Frei0rHints[ParamReverse].c_str()},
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

namespace {

// Room for the longest value read with every byte escaped, and a mark of truncation.
constexpr size_t QuotedValueCapacity = 4 * MaxCornerValueBytes + sizeof "...";

// The length of the well-formed UTF-8 sequence that starts `bytes` (of `size`), 0 when there is
// none: a stray continuation byte, an overlong form, a surrogate, a code point past U+10FFFF or
// a sequence cut short.
size_t utf8SequenceLength(const unsigned char* bytes, size_t size) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return 0;
  }
  if (size < length || bytes[1] < secondLow || bytes[1] > secondHigh) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
  }
  return length;
}

// Whether a byte or sequence must be shown escaped: C0 and C1 controls and DEL (a newline in a
// project file's value would otherwise split the message, and a terminal acts on the others),
// the backslash (so that the text "\x0a" and a newline never print alike), the quote that ends
// the value on the line, and bytes that are not UTF-8.
bool needsEscape(const unsigned char* sequence, size_t length) {
  if (length == 0) return true;
  if (length == 1) {
    const unsigned char byte = sequence[0];
    return byte < 0x20 || byte == 0x7F || byte == '\\' || byte == '\'';
  }
  return length == 2 && sequence[0] == 0xC2 && sequence[1] <= 0x9F;
}

// The value as a log line can show it, unambiguously: at most the bytes that were read, those
// that need it escaped as \xHH, "..." when cut short.
void quoteForLog(const char* value, char (&quoted)[QuotedValueCapacity]) {
  const size_t readable = strnlen(value, MaxCornerValueBytes + 1);
  const size_t read = std::min(readable, MaxCornerValueBytes);
  const auto* bytes = reinterpret_cast<const unsigned char*>(value);
  size_t length = 0;
  for (size_t at = 0; at < read;) {
    const size_t sequence = utf8SequenceLength(&bytes[at], read - at);
    if (needsEscape(&bytes[at], sequence)) {
      // Each byte of an escaped sequence, so that the line says exactly what was sent.
      for (size_t i = 0; i < std::max<size_t>(sequence, 1); ++i) {
        length += static_cast<size_t>(std::snprintf(&quoted[length], 5, "\\x%02x", bytes[at + i]));
      }
      at += std::max<size_t>(sequence, 1);
    } else {
      std::memcpy(&quoted[length], &bytes[at], sequence);
      length += sequence;
      at += sequence;
    }
  }
  if (readable > read) {
    std::memcpy(&quoted[length], "...", 3);
    length += 3;
  }
  quoted[length] = '\0';
}

}  // namespace

void setCorner(MixerSettings& settings, UnknownCornerLog& unknownCorners, const char* value) {
  const CornerSpelling* corner = findCorner(value);
  if (corner != nullptr) {
    settings.corner.store(corner, std::memory_order_relaxed);
    return;
  }
  // Hosts set every parameter again on each frame: one line per value, not one per frame.
  using Verdict = UnknownCornerLog::Verdict;
  const Verdict verdict = unknownCorners.verdictFor(value);
  if (verdict == Verdict::Quiet) return;
  const char* stop =
      verdict == Verdict::ReportAndStop ? "; further unknown corners are not reported" : "";
  // The host's editor shows no error of ours; standard error is where its log goes. One call,
  // so that lines of instances on other threads do not interleave with it.
  const char* kept = settings.corner.load(std::memory_order_relaxed)->name;
  if (value == nullptr) {
    std::fprintf(stderr, "diagonal_stretch: no corner given; keeping %s; use %s%s\n", kept,
                 AcceptedCornerNames, stop);
    return;
  }
  char quoted[QuotedValueCapacity];
  quoteForLog(value, quoted);
  std::fprintf(stderr, "diagonal_stretch: unknown corner '%s'; keeping %s; use %s%s\n", quoted,
               kept, AcceptedCornerNames, stop);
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

TransitionCall decodeMixerCall(const MixerSettings& settings, uint32_t width, uint32_t height,
                               const uint32_t* sourceA, const uint32_t* sourceB, uint32_t* output) {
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
