/*
 * Loads a frei0r module and records what it reports about itself, with parameter values turned
 * into text so they can be compared with a description. reportOf reads defaults from an instance
 * on which nothing was set and keeps one report per path; stringReadBack sets a value on an
 * instance of its own, so it cannot disturb those reports. Both read values through valueText.
 */
#include "tests/package/plugin_report.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "frei0r/frei0r_api.h"
#include "tests/frei0r/frei0r_module.h"

namespace ds::package::test {

using ds::test::Frei0rInstance;
using ds::test::Frei0rModule;
using ds::test::frei0rModuleAt;

namespace {

std::string valueText(const Frei0rModule& module, f0r_instance_t instance, int index, int type) {
  switch (type) {
    case F0R_PARAM_DOUBLE: {
      double value = -1.0;
      module.getParamValue(instance, &value, index);
      char text[32];
      // Seventeen significant digits let a double survive the trip through text; the longest
      // result, 24 characters, fits the buffer.
      std::snprintf(text, sizeof text, "%.17g", value);
      return text;
    }
    case F0R_PARAM_BOOL: {
      double value = -1.0;
      module.getParamValue(instance, &value, index);
      return value >= 0.5 ? "1" : "0";
    }
    case F0R_PARAM_STRING: {
      char* value = nullptr;
      module.getParamValue(instance, &value, index);
      if (value == nullptr) throw std::runtime_error("a null string value");
      return value;
    }
    default:
      throw std::runtime_error("parameter type " + std::to_string(type) + " is not one of ours");
  }
}

}  // namespace

// A std::map keeps its elements in place as others are added, so callers may hold the returned
// reference. A throw leaves nothing stored, and the next call starts over.
const PluginReport& reportOf(const std::string& modulePath) {
  static std::map<std::string, PluginReport> reports;
  auto found = reports.find(modulePath);
  if (found != reports.end()) return found->second;

  const Frei0rModule& module = frei0rModuleAt(modulePath);
  f0r_plugin_info_t info{};
  module.getPluginInfo(&info);
  PluginReport report;
  // The stem drops folder and extension: "usr/lib/frei0r-1/diagonal_stretch.so" gives
  // "frei0r.diagonal_stretch".
  report.serviceName = "frei0r." + std::filesystem::path(modulePath).stem().string();
  report.pluginType = info.plugin_type;
  report.majorVersion = info.major_version;
  report.minorVersion = info.minor_version;
  const Frei0rInstance fresh(64, 48, module);
  for (int index = 0; index < info.num_params; ++index) {
    f0r_param_info_t param{};
    module.getParamInfo(&param, index);
    // The name becomes a std::string below, which must not be built from null.
    if (param.name == nullptr)
      throw std::runtime_error("parameter " + std::to_string(index) + " has no name");
    report.parameters.push_back(
        {param.name, param.type, valueText(module, fresh.handle(), index, param.type)});
  }
  return reports.emplace(modulePath, std::move(report)).first->second;
}

std::string stringReadBack(const std::string& modulePath, int index, const std::string& value) {
  const Frei0rModule& module = frei0rModuleAt(modulePath);
  const Frei0rInstance instance(64, 48, module);
  const char* text = value.c_str();
  // A string parameter is passed as the address of a char pointer, hence &text.
  module.setParamValue(instance.handle(), &text, index);
  return valueText(module, instance.handle(), index, F0R_PARAM_STRING);
}

}  // namespace ds::package::test
