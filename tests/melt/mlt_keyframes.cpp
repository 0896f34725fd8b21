/*
 * Evaluates a keyframe string such as "0=0;-1=1" at one frame. Each call parses the string into
 * keys sorted by frame, with no frame twice, then interpolates linearly between the two keys
 * around the position. Before the first key and after the last, the value is held.
 */
#include "tests/melt/mlt_keyframes.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace ds::test {
namespace {

struct Key {
  int frame;
  double value;
};

std::vector<Key> parseKeys(const std::string& keys, int length) {
  std::vector<Key> sorted;
  size_t start = 0;
  while (start <= keys.size()) {
    size_t end = keys.find(';', start);
    if (end == std::string::npos) end = keys.size();
    const std::string item = keys.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    if (equals == std::string::npos) throw std::invalid_argument("key without a frame: " + item);
    // strtol stops at the first non-digit, so a clock time such as 00:00:01.960 would read as
    // frame 0; keys must be given in frames.
    int frame = static_cast<int>(std::strtol(item.substr(0, equals).c_str(), nullptr, 10));
    // Negative frames count back from the length: with length 5, -1 becomes 4. Without a length
    // they count from the largest frame parsed so far.
    if (frame < 0) {
      int largest = 0;
      for (const Key& key : sorted) largest = std::max(largest, key.frame);
      frame += length > 0 ? length : largest;
    }
    const double value = std::strtod(item.c_str() + equals + 1, nullptr);
    auto place = std::lower_bound(sorted.begin(), sorted.end(), frame,
                                  [](const Key& key, int f) { return key.frame < f; });
    // A later key replaces an earlier one on the same frame: with length 1, "0=0.2;-1=0.7" leaves
    // one key, 0.7 at frame 0.
    if (place != sorted.end() && place->frame == frame) {
      place->value = value;
    } else {
      sorted.insert(place, Key{frame, value});
    }
  }
  if (sorted.empty()) throw std::invalid_argument("no keys in '" + keys + "'");
  return sorted;
}

}  // namespace

double mltKeyframedValue(const std::string& keys, int position, int length) {
  const std::vector<Key> sorted = parseKeys(keys, length);
  if (position <= sorted.front().frame) return sorted.front().value;
  if (position >= sorted.back().frame) return sorted.back().value;
  // The two returns above guarantee a key on each side, so next is neither begin nor end.
  const auto next = std::upper_bound(sorted.begin(), sorted.end(), position,
                                     [](int p, const Key& key) { return p < key.frame; });
  const Key& after = *next;
  const Key& before = *std::prev(next);
  if (position == before.frame) return before.value;
  double t = position - before.frame;
  t /= after.frame - before.frame;
  return before.value + (after.value - before.value) * t;
}

}  // namespace ds::test
