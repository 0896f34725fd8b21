#include "tests/package/plugin_report.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "frei0r/frei0r_api.h"

namespace ds::package::test {

namespace {

struct Entries {
  decltype(&f0r_init) init;
  decltype(&f0r_get_plugin_info) getPluginInfo;
  decltype(&f0r_get_param_info) getParamInfo;
  decltype(&f0r_construct) construct;
  decltype(&f0r_destruct) destruct;
  decltype(&f0r_set_param_value) setParamValue;
  decltype(&f0r_get_param_value) getParamValue;
};

template <typename Function>
Function entry(void* module, const char* name) {
  void* address = dlsym(module, name);
  if (address == nullptr) throw std::runtime_error(std::string("the module lacks ") + name);
  return reinterpret_cast<Function>(address);
}

const Entries& entriesOf(const std::string& modulePath) {
  static std::map<std::string, Entries> loaded;
  auto found = loaded.find(modulePath);
  if (found != loaded.end()) return found->second;
  void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) throw std::runtime_error("dlopen " + modulePath + ": " + dlerror());
  Entries entries{
      entry<decltype(&f0r_init)>(module, "f0r_init"),
      entry<decltype(&f0r_get_plugin_info)>(module, "f0r_get_plugin_info"),
      entry<decltype(&f0r_get_param_info)>(module, "f0r_get_param_info"),
      entry<decltype(&f0r_construct)>(module, "f0r_construct"),
      entry<decltype(&f0r_destruct)>(module, "f0r_destruct"),
      entry<decltype(&f0r_set_param_value)>(module, "f0r_set_param_value"),
      entry<decltype(&f0r_get_param_value)>(module, "f0r_get_param_value"),
  };
  if (entries.init() == 0) throw std::runtime_error("f0r_init failed");
  return loaded.emplace(modulePath, entries).first->second;
}

class Instance {
 public:
  explicit Instance(const Entries& entries)
      : entries_(entries), handle_(entries.construct(64, 48)) {
    if (handle_ == nullptr) throw std::runtime_error("f0r_construct failed");
  }
  ~Instance() { entries_.destruct(handle_); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  f0r_instance_t handle() const { return handle_; }

 private:
  const Entries& entries_;
  f0r_instance_t handle_;
};

std::string valueText(const Entries& entries, f0r_instance_t instance, int index, int type) {
  switch (type) {
    case F0R_PARAM_DOUBLE: {
      double value = -1.0;
      entries.getParamValue(instance, &value, index);
      char text[32];
      std::snprintf(text, sizeof text, "%.17g", value);
      return text;
    }
    case F0R_PARAM_BOOL: {
      double value = -1.0;
      entries.getParamValue(instance, &value, index);
      return value >= 0.5 ? "1" : "0";
    }
    case F0R_PARAM_STRING: {
      char* value = nullptr;
      entries.getParamValue(instance, &value, index);
      if (value == nullptr) throw std::runtime_error("a null string value");
      return value;
    }
    default:
      throw std::runtime_error("parameter type " + std::to_string(type) + " is not one of ours");
  }
}

}  // namespace

const PluginReport& reportOf(const std::string& modulePath) {
  static std::map<std::string, PluginReport> reports;
  auto found = reports.find(modulePath);
  if (found != reports.end()) return found->second;

  const Entries& entries = entriesOf(modulePath);
  f0r_plugin_info_t info{};
  entries.getPluginInfo(&info);
  PluginReport report;
  report.serviceName = "frei0r." + std::filesystem::path(modulePath).stem().string();
  report.pluginType = info.plugin_type;
  report.majorVersion = info.major_version;
  report.minorVersion = info.minor_version;
  const Instance fresh(entries);
  for (int index = 0; index < info.num_params; ++index) {
    f0r_param_info_t param{};
    entries.getParamInfo(&param, index);
    if (param.name == nullptr)
      throw std::runtime_error("parameter " + std::to_string(index) + " has no name");
    report.parameters.push_back(
        {param.name, param.type, valueText(entries, fresh.handle(), index, param.type)});
  }
  return reports.emplace(modulePath, std::move(report)).first->second;
}

std::string stringReadBack(const std::string& modulePath, int index, const std::string& value) {
  const Entries& entries = entriesOf(modulePath);
  const Instance instance(entries);
  const char* text = value.c_str();
  entries.setParamValue(instance.handle(), &text, index);
  return valueText(entries, instance.handle(), index, F0R_PARAM_STRING);
}

}  // namespace ds::package::test
