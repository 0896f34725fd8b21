// Our OpenFX host's parameters and parameter sets, with values that may change with time.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ofx/ofx_api.h"
#include "tests/ofx/ofx_test_properties.h"

namespace ds::test {

// A parameter: its description and, on an instance, its value. A double's value may change
// with time (keys joined by straight lines, held before the first and after the last), so that
// a test tells a value read at the render time from one read at the current time.
class OfxParamSet;

class OfxParam {
 public:
  OfxParam(std::string name, std::string type, const OfxParamSet* set)
      : name_(std::move(name)), type_(std::move(type)), set_(set) {}
  // An instance's copy of a descriptor in `set`, its value the default.
  OfxParam(const OfxParam& descriptor, const OfxParamSet* set);

  const std::string& name() const { return name_; }
  const std::string& type() const { return type_; }
  OfxPropertySet& properties() { return properties_; }
  const OfxPropertySet& properties() const { return properties_; }
  ofx::ParamHandle handle() const;
  static OfxParam* from(ofx::ParamHandle handle);

  void setDouble(double value);
  void setDoubleKeys(std::vector<std::pair<double, double>> timeAndValue);
  void setInt(int value);  // booleans and choices
  double doubleAt(double time) const;
  // At the set's current time, for paramGetValue.
  double doubleValue() const;
  int intValue() const;

 private:
  std::string name_;
  std::string type_;
  const OfxParamSet* set_;
  OfxPropertySet properties_;
  mutable std::mutex mutex_;
  std::vector<std::pair<double, double>> keys_;
  int int_ = 0;
};

class OfxParamSet {
 public:
  ofx::ParamSetHandle handle() const;
  static OfxParamSet* from(ofx::ParamSetHandle handle);
  OfxPropertySet& properties() { return properties_; }

  // Null when there is none of that name.
  OfxParam* find(const std::string& name) const;
  // A new parameter; null when the name is taken.
  OfxParam* define(const std::string& name, const std::string& type);
  // An instance's copy of every descriptor of `descriptors`.
  void copyFrom(const OfxParamSet& descriptors);
  // In the order defined.
  const std::vector<std::unique_ptr<OfxParam>>& params() const { return params_; }
  // The time paramGetValue answers for (the host's timeline position).
  double currentTime() const { return currentTime_; }
  void setCurrentTime(double time) { currentTime_ = time; }

 private:
  double currentTime_ = 0.0;
  OfxPropertySet properties_;
  std::vector<std::unique_ptr<OfxParam>> params_;
};

}  // namespace ds::test
