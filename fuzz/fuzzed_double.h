// A double as a host may hand one over, for the fuzzers of the doors that take one: any bit
// pattern (NaNs of every payload, infinities), the landmarks around 0 and 1, simple fractions,
// values a little outside 0..1, and the single-precision neighbours of the end points.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace ds::fuzz {

inline double fuzzedDouble(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: {
      const auto bits = input.ConsumeIntegral<uint64_t>();
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;  // NaNs of any payload and infinities among them
    }
    case 1: {
      const double landmarks[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  -0.0,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::nextafter(1.0, 0.0),
                                  std::nextafter(1.0, 2.0),
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  0.5};
      return landmarks[input.ConsumeIntegralInRange<size_t>(0, std::size(landmarks) - 1)];
    }
    case 2: {
      const auto denominator = input.ConsumeIntegralInRange<uint32_t>(1, 64);
      return static_cast<double>(input.ConsumeIntegralInRange<uint32_t>(0, denominator)) /
             denominator;
    }
    case 3:
      return input.ConsumeFloatingPointInRange<double>(-2.0, 3.0);
    case 4: {
      // Just below 1 and just above 0 in single precision, where rounding decides the end points.
      const auto steps = input.ConsumeIntegralInRange<uint32_t>(0, 4096);
      const uint32_t bits = input.ConsumeBool() ? 0x3F800000u - steps : steps;
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    default:
      return input.ConsumeProbability<double>();
  }
}

}  // namespace ds::fuzz
