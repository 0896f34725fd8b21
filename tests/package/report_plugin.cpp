// Prints what a frei0r plug-in says about itself (plugin_report.h) as JSON, for the description
// files' check (check_descriptions.py):
//   ds_report_plugin PLUGIN [--read-back INDEX VALUE]...
// Each --read-back sets VALUE as string parameter INDEX of a fresh instance and reports what the
// plug-in reads back.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "frei0r/frei0r_api.h"
#include "tests/package/plugin_report.h"

namespace {

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// frei0r's names of its types, as its header spells them.
std::string typeName(int type) {
  switch (type) {
    case F0R_PARAM_BOOL:
      return "bool";
    case F0R_PARAM_DOUBLE:
      return "double";
    case F0R_PARAM_COLOR:
      return "color";
    case F0R_PARAM_POSITION:
      return "position";
    case F0R_PARAM_STRING:
      return "string";
    // A type outside the five still reaches the reader, as its number in text, instead of ending
    // the run.
    default:
      return std::to_string(type);
  }
}

std::string pluginTypeName(int type) {
  switch (type) {
    case F0R_PLUGIN_TYPE_FILTER:
      return "filter";
    case F0R_PLUGIN_TYPE_SOURCE:
      return "source";
    case F0R_PLUGIN_TYPE_MIXER2:
      return "mixer2";
    case F0R_PLUGIN_TYPE_MIXER3:
      return "mixer3";
    default:
      return std::to_string(type);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ds::package::test;
  // Each read-back takes three arguments after the plug-in, so argc 2, 5 and 8 pass, while 4
  // leaves a remainder of 2 and is refused.
  if (argc < 2 || (argc - 2) % 3 != 0) {
    std::fprintf(stderr, "usage: %s PLUGIN [--read-back INDEX VALUE]...\n", argv[0]);
    return 2;
  }
  try {
    const std::string plugin = argv[1];
    const PluginReport& report = reportOf(plugin);
    // The JSON is gathered in full and printed last, so a failure part-way leaves standard output
    // empty.
    std::string json = "{\"serviceName\": " + jsonString(report.serviceName) +
                       ", \"pluginType\": " + jsonString(pluginTypeName(report.pluginType)) +
                       ", \"majorVersion\": " + std::to_string(report.majorVersion) +
                       ", \"minorVersion\": " + std::to_string(report.minorVersion) +
                       ", \"parameters\": [";
    for (size_t index = 0; index < report.parameters.size(); ++index) {
      const ReportedParameter& param = report.parameters[index];
      // The std::string in the middle is needed because two plain character pointers cannot be
      // added. The default goes out quoted, even for a double, which keeps its digits as reported.
      json += (index == 0 ? "" : ", ") + std::string("{\"name\": ") + jsonString(param.name) +
              ", \"type\": " + jsonString(typeName(param.type)) +
              ", \"default\": " + jsonString(param.defaultValue) + "}";
    }
    json += "], \"readBack\": [";
    for (int argument = 2; argument < argc; argument += 3) {
      if (std::string(argv[argument]) != "--read-back") {
        std::fprintf(stderr, "unknown argument %s\n", argv[argument]);
        return 2;
      }
      // Text that does not start with a number, or is out of range, throws here and ends with
      // status 1, not the 2 of a usage error.
      const int index = std::stoi(argv[argument + 1]);
      const std::string value = argv[argument + 2];
      json += (argument == 2 ? "" : ", ") + std::string("{\"index\": ") + std::to_string(index) +
              ", \"value\": " + jsonString(value) +
              ", \"readBack\": " + jsonString(stringReadBack(plugin, index, value)) + "}";
    }
    std::printf("%s]}\n", json.c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
