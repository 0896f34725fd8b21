// The parameters' frei0r types, for every plug-in that reports the transition's parameters.
#pragma once

#include "frei0r/frei0r_api.h"
#include "frei0r/mixer_settings.h"

namespace ds::frei0r {

constexpr int frei0rParamType(ParamType type) {
  switch (type) {
    case ParamType::Double:
      return F0R_PARAM_DOUBLE;
    case ParamType::String:
      return F0R_PARAM_STRING;
    case ParamType::Bool:
      return F0R_PARAM_BOOL;
  }
  return F0R_PARAM_DOUBLE;
}

}  // namespace ds::frei0r
