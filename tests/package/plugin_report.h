// What the built plug-in says about itself through its frei0r entry points, read the way MLT
// reads it when no description file is installed: dlopen, f0r_get_plugin_info,
// f0r_get_param_info, and the values of a fresh instance.
#pragma once

#include <string>
#include <vector>

namespace ds::package::test {

struct ReportedParameter {
  std::string name;
  int type;  // F0R_PARAM_*
  // The fresh instance's value as text: a double as written by "%.17g", a bool as 0 or 1.
  std::string defaultValue;
};

struct PluginReport {
  std::string serviceName;  // "frei0r." and the file's stem, as MLT registers it
  int pluginType;           // F0R_PLUGIN_TYPE_*
  int majorVersion;
  int minorVersion;
  std::vector<ReportedParameter> parameters;
};

// Loads the module (kept loaded for the process) and asks it. Throws std::runtime_error when it
// cannot be loaded or lacks an entry point.
const PluginReport& reportOf(const std::string& modulePath);

// The value the plug-in reads back after `value` was set as parameter `index` (a string) on a
// fresh instance: a name it knows comes back as itself.
std::string stringReadBack(const std::string& modulePath, int index, const std::string& value);

}  // namespace ds::package::test
