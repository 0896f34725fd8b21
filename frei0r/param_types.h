// The parameters' frei0r types, for every plug-in that reports the transition's parameters.
#pragma once

#include "frei0r/frei0r_api.h"
#include "frei0r/mixer_settings.h"

namespace ds::frei0r {

constexpr int frei0rParamType(ParameterType type) {
  switch (type) {
    case ParameterType::Double:
      return F0R_PARAM_DOUBLE;
    case ParameterType::Choice:
      return F0R_PARAM_STRING;
    case ParameterType::Boolean:
      return F0R_PARAM_BOOL;
  }
  return F0R_PARAM_DOUBLE;
}

}  // namespace ds::frei0r
