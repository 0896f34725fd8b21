#include "tools/preview/name_escaping.h"

#include <cstddef>
#include <cstdint>

namespace ds::preview {
namespace {

// The length of the well-formed UTF-8 sequence that starts `bytes`, 0 when there is none: a
// stray continuation byte, an overlong form, a surrogate, a code point past U+10FFFF or a
// sequence cut short.
size_t utf8SequenceLength(std::string_view bytes) {
  const auto byteAt = [&bytes](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byteAt(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t secondLow = 0x80, secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;   // overlong
    if (lead == 0xED) secondHigh = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;   // overlong
    if (lead == 0xF4) secondHigh = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length || byteAt(1) < secondLow || byteAt(1) > secondHigh) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byteAt(i) < 0x80 || byteAt(i) > 0xBF) return 0;
  }
  return length;
}

bool needsEscape(std::string_view sequence, EscapeSet set) {
  if (sequence.empty()) return true;  // not UTF-8
  const auto lead = static_cast<uint8_t>(sequence[0]);
  if (sequence.size() == 2) return lead == 0xC2 && static_cast<uint8_t>(sequence[1]) <= 0x9F;  // C1
  if (sequence.size() > 1) return false;
  if (lead < 0x20 || lead == 0x7F) return true;
  if (lead == '\\') return set != EscapeSet::Controls;
  if (lead == '\'') return set == EscapeSet::Quoted;
  return false;
}

}  // namespace

std::string escapedText(std::string_view text, EscapeSet set) {
  constexpr char Hex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  while (!text.empty()) {
    const size_t length = utf8SequenceLength(text);
    // A byte that starts no sequence is escaped alone; what follows it is looked at afresh.
    const size_t taken = length == 0 ? 1 : length;
    if (needsEscape(text.substr(0, length), set)) {
      for (size_t i = 0; i < taken; ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        escaped += "\\x";
        escaped += Hex[byte >> 4];
        escaped += Hex[byte & 0xF];
      }
    } else {
      escaped.append(text.substr(0, taken));
    }
    text.remove_prefix(taken);
  }
  return escaped;
}

}  // namespace ds::preview
