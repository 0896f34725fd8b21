// Our host's parameters, their values over time, and the parameter suite.
#include <algorithm>
#include <cstdarg>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/ofx/ofx_test_suites.h"

namespace ds::test {

using namespace ofx_host;

namespace {

// Keeps each parameter's value and lets the plug-in define, look up, read and write parameters
// through C functions. A handle is the object's own address, cast, so objects must stay put while
// handles are in use. Reads and writes pick the variadic argument's type from the parameter's type
// string: doubles go through time-ordered keys, while booleans, choices and integers share one int
// that has no time. Sets first hold descriptors; copyFrom makes instance parameters from these,
// starting at their defaults.
bool isIntParam(const std::string& type) {
  return type == ofx::ParamTypeBoolean || type == ofx::ParamTypeChoice ||
         type == "OfxParamTypeInteger";
}

Status paramDefine(ofx::ParamSetHandle set, const char* type, const char* name,
                   ofx::PropertySetHandle* properties) {
  if (set == nullptr || type == nullptr || name == nullptr) return ofx::StatErrBadHandle;
  OfxParamSet* params = OfxParamSet::from(set);
  if (params->find(name) != nullptr) return ofx::StatErrExists;
  // define returns null for a taken name; the find above has ruled that out, so param can be used
  // unchecked.
  OfxParam* param = params->define(name, type);
  if (properties != nullptr) *properties = param->properties().handle();
  return ofx::StatOK;
}

Status paramGetHandle(ofx::ParamSetHandle set, const char* name, ofx::ParamHandle* param,
                      ofx::PropertySetHandle* properties) {
  if (set == nullptr || name == nullptr || param == nullptr) return ofx::StatErrBadHandle;
  OfxParam* found = OfxParamSet::from(set)->find(name);
  if (found == nullptr) return ofx::StatErrUnknown;
  *param = found->handle();
  if (properties != nullptr) *properties = found->properties().handle();
  return ofx::StatOK;
}

Status paramSetGetPropertySet(ofx::ParamSetHandle set, ofx::PropertySetHandle* properties) {
  if (set == nullptr || properties == nullptr) return ofx::StatErrBadHandle;
  *properties = OfxParamSet::from(set)->properties().handle();
  return ofx::StatOK;
}

Status paramGetPropertySet(ofx::ParamHandle param, ofx::PropertySetHandle* properties) {
  if (param == nullptr || properties == nullptr) return ofx::StatErrBadHandle;
  *properties = OfxParam::from(param)->properties().handle();
  return ofx::StatOK;
}

// The value at `time` (none: the current time) through the variadic argument's pointer.
Status readValue(const OfxParam& param, std::optional<double> time, va_list arguments) {
  // va_arg must name the very type the caller passed, so the parameter's type decides before
  // anything is read; for other types the argument is left unread.
  if (param.type() == ofx::ParamTypeDouble) {
    double* value = va_arg(arguments, double*);
    if (value == nullptr) return ofx::StatErrBadHandle;
    *value = time ? param.doubleAt(*time) : param.doubleValue();
    return ofx::StatOK;
  }
  if (isIntParam(param.type())) {
    int* value = va_arg(arguments, int*);
    if (value == nullptr) return ofx::StatErrBadHandle;
    *value = param.intValue();
    return ofx::StatOK;
  }
  return ofx::StatErrUnsupported;
}

Status paramGetValue(ofx::ParamHandle param, ...) {
  if (param == nullptr) return ofx::StatErrBadHandle;
  va_list arguments;
  va_start(arguments, param);
  const Status status = readValue(*OfxParam::from(param), std::nullopt, arguments);
  va_end(arguments);
  return status;
}

Status paramGetValueAtTime(ofx::ParamHandle param, ofx::Time time, ...) {
  if (param == nullptr) return ofx::StatErrBadHandle;
  va_list arguments;
  va_start(arguments, time);
  const Status status = readValue(*OfxParam::from(param), time, arguments);
  va_end(arguments);
  return status;
}

Status paramGetDerivative(ofx::ParamHandle, ofx::Time, ...) { return ofx::StatErrUnsupported; }
Status paramGetIntegral(ofx::ParamHandle, ofx::Time, ofx::Time, ...) {
  return ofx::StatErrUnsupported;
}

// The caller passes the value itself here, not a pointer to it. Setting a double replaces all its
// keys with one, so the value then holds at every time.
Status writeValue(OfxParam& param, va_list arguments) {
  if (param.type() == ofx::ParamTypeDouble) {
    param.setDouble(va_arg(arguments, double));
    return ofx::StatOK;
  }
  if (isIntParam(param.type())) {
    param.setInt(va_arg(arguments, int));
    return ofx::StatOK;
  }
  return ofx::StatErrUnsupported;
}

Status paramSetValue(ofx::ParamHandle param, ...) {
  if (param == nullptr) return ofx::StatErrBadHandle;
  va_list arguments;
  va_start(arguments, param);
  const Status status = writeValue(*OfxParam::from(param), arguments);
  va_end(arguments);
  return status;
}

// The host keeps one value per parameter: a value set at a time replaces it.
Status paramSetValueAtTime(ofx::ParamHandle param, ofx::Time time, ...) {
  if (param == nullptr) return ofx::StatErrBadHandle;
  va_list arguments;
  va_start(arguments, time);
  const Status status = writeValue(*OfxParam::from(param), arguments);
  va_end(arguments);
  return status;
}

// The plug-in is told of no keys even when a test has set several with setDoubleKeys; the key
// functions below answer to match.
Status paramGetNumKeys(ofx::ParamHandle param, unsigned int* keys) {
  if (param == nullptr || keys == nullptr) return ofx::StatErrBadHandle;
  *keys = 0;
  return ofx::StatOK;
}
Status paramGetKeyTime(ofx::ParamHandle, unsigned int, ofx::Time*) { return ofx::StatErrBadIndex; }
Status paramGetKeyIndex(ofx::ParamHandle, ofx::Time, int, int*) { return ofx::StatFailed; }
Status paramDeleteKey(ofx::ParamHandle, ofx::Time) { return ofx::StatErrBadIndex; }
Status paramDeleteAllKeys(ofx::ParamHandle) { return ofx::StatOK; }
Status paramCopy(ofx::ParamHandle, ofx::ParamHandle, ofx::Time, const ofx::RangeD*) {
  return ofx::StatErrUnsupported;
}
Status paramEditBegin(ofx::ParamSetHandle, const char*) { return ofx::StatOK; }
Status paramEditEnd(ofx::ParamSetHandle) { return ofx::StatOK; }

}  // namespace

// Filled by position. paramGetValue and paramSetValue have the same signature, as do their AtTime
// forms, so a swap would compile and then misread the arguments.
const ofx::ParameterSuiteV1 ofx_host::ParameterSuite = {
    paramDefine,      paramGetHandle,      paramSetGetPropertySet, paramGetPropertySet,
    paramGetValue,    paramGetValueAtTime, paramGetDerivative,     paramGetIntegral,
    paramSetValue,    paramSetValueAtTime, paramGetNumKeys,        paramGetKeyTime,
    paramGetKeyIndex, paramDeleteKey,      paramDeleteAllKeys,     paramCopy,
    paramEditBegin,   paramEditEnd};

// ---- OfxParam, OfxParamSet ----------------------------------------------------------------------

OfxParam::OfxParam(const OfxParam& descriptor, const OfxParamSet* set)
    : name_(descriptor.name_), type_(descriptor.type_), set_(set) {
  // The properties come first because the default is read from them. A double starts with one key
  // at time 0, which holds at every time; without a default the value is 0. Only the first default
  // is used.
  properties_.copyFrom(descriptor.properties_);
  if (type_ == ofx::ParamTypeDouble) {
    const std::vector<double> defaults = properties_.doubles(ofx::ParamPropDefault);
    keys_ = {{0.0, defaults.empty() ? 0.0 : defaults[0]}};
  } else if (isIntParam(type_)) {
    const std::vector<int> defaults = properties_.ints(ofx::ParamPropDefault);
    int_ = defaults.empty() ? 0 : defaults[0];
  }
}

ofx::ParamHandle OfxParam::handle() const {
  return reinterpret_cast<ofx::ParamHandle>(const_cast<OfxParam*>(this));
}

OfxParam* OfxParam::from(ofx::ParamHandle handle) { return reinterpret_cast<OfxParam*>(handle); }

void OfxParam::setDouble(double value) { setDoubleKeys({{0.0, value}}); }

void OfxParam::setDoubleKeys(std::vector<std::pair<double, double>> timeAndValue) {
  // Pairs sort by time, then by value, and doubleAt relies on that order. The sort is done before
  // the lock is taken, so readers wait only for the move.
  std::sort(timeAndValue.begin(), timeAndValue.end());
  const std::lock_guard lock(mutex_);
  keys_ = std::move(timeAndValue);
}

void OfxParam::setInt(int value) {
  const std::lock_guard lock(mutex_);
  int_ = value;
}

double OfxParam::doubleAt(double time) const {
  const std::lock_guard lock(mutex_);
  if (keys_.empty()) return 0.0;
  if (time <= keys_.front().first) return keys_.front().second;
  if (time >= keys_.back().first) return keys_.back().second;
  // Finds the first key at or after time and interpolates from the one before. Keys (0, 10) and
  // (10, 30) at time 5 give 10 + 20 * 5 / 10 = 20. The key before lies strictly earlier than time,
  // so t1 - t0 is not 0 even where two keys share a time.
  for (size_t i = 1; i < keys_.size(); ++i) {
    const auto& [t1, v1] = keys_[i];
    if (time > t1) continue;
    const auto& [t0, v0] = keys_[i - 1];
    return v0 + (v1 - v0) * (time - t0) / (t1 - t0);
  }
  return keys_.back().second;
}

// The set's time is read before doubleAt takes the mutex. set_ is a plain pointer, so the set has
// to outlive its parameters and stay at its address.
double OfxParam::doubleValue() const { return doubleAt(set_->currentTime()); }

int OfxParam::intValue() const {
  const std::lock_guard lock(mutex_);
  return int_;
}

ofx::ParamSetHandle OfxParamSet::handle() const {
  return reinterpret_cast<ofx::ParamSetHandle>(const_cast<OfxParamSet*>(this));
}

OfxParamSet* OfxParamSet::from(ofx::ParamSetHandle handle) {
  return reinterpret_cast<OfxParamSet*>(handle);
}

OfxParam* OfxParamSet::find(const std::string& name) const {
  for (const auto& param : params_) {
    if (param->name() == name) return param.get();
  }
  return nullptr;
}

OfxParam* OfxParamSet::define(const std::string& name, const std::string& type) {
  if (find(name) != nullptr) return nullptr;
  // Held by unique_ptr so that a parameter keeps its address, and with it its handle, when the
  // vector grows.
  params_.push_back(std::make_unique<OfxParam>(name, type, this));
  OfxParam* param = params_.back().get();
  param->properties().setString(PropTypeName, "OfxTypeParameter");
  param->properties().setString(ofx::PropName, name);
  param->properties().setString(ParamPropTypeName, type);
  return param;
}

void OfxParamSet::copyFrom(const OfxParamSet& descriptors) {
  properties_.copyFrom(descriptors.properties_);
  // Each copy points to this set and so follows its current time, not the descriptors'. Names are
  // not compared with those already here, so the set should start empty; find would return the
  // earlier of two.
  for (const auto& descriptor : descriptors.params_) {
    params_.push_back(std::make_unique<OfxParam>(*descriptor, this));
  }
}

}  // namespace ds::test
