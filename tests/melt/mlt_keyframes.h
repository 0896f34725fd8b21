// The number MLT hands a frei0r parameter for a keyframed property such as "0=0;-1=1": a model
// of MLT 7's animation rules, written from its public sources, for keys of plain frame numbers.
#pragma once

#include <string>

namespace ds::test {

// The value at `position` frames after the transition's in point. `length` is what MLT takes for
// the transition's length: out - in + 1, or 0 when out is 0 (MLT's "no out point").
// - Keys are "frame=value" joined by ';'. A negative frame counts from the end: length is added,
//   or, for a length of 0, the largest frame among the keys read before it.
// - A key at the frame of an earlier one replaces it.
// - Before the first key and after the last the nearest key's value holds; between two keys the
//   value is linear, v0 + (v1 - v0) * t with t = (position - f0) / (f1 - f0) in doubles.
double mltKeyframedValue(const std::string& keys, int position, int length);

}  // namespace ds::test
