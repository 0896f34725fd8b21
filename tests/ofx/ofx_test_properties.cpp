// Our host's property sets and the property suite the plug-in reaches them through.
#include <string>
#include <utility>
#include <vector>

#include "tests/ofx/ofx_test_suites.h"

namespace ds::test {

using namespace ofx_host;

namespace {

// Stores named, typed lists of values and gives the plug-in access to them through C functions.
// Each function turns away null arguments it cannot use, casts the handle back to its set and lets
// the set do the work under that set's mutex. Values are variants, and the position of the
// alternative held doubles as the property's type, so writes and reads through the suite must
// match it; nothing is converted. The host's own setters replace a property whole, type included.
OfxPropertySet* propertiesOf(ofx::PropertySetHandle handle) { return OfxPropertySet::from(handle); }

Status propSetPointer(ofx::PropertySetHandle set, const char* name, int index, void* value) {
  // A null value is not refused here: a pointer property may hold null.
  if (set == nullptr || name == nullptr) return ofx::StatErrBadHandle;
  return propertiesOf(set)->set(name, index, value);
}
Status propSetString(ofx::PropertySetHandle set, const char* name, int index, const char* value) {
  if (set == nullptr || name == nullptr || value == nullptr) return ofx::StatErrBadHandle;
  // The text is copied into the set, so the plug-in's buffer may change or go after the call.
  return propertiesOf(set)->set(name, index, std::string(value));
}
Status propSetDouble(ofx::PropertySetHandle set, const char* name, int index, double value) {
  if (set == nullptr || name == nullptr) return ofx::StatErrBadHandle;
  return propertiesOf(set)->set(name, index, value);
}
Status propSetInt(ofx::PropertySetHandle set, const char* name, int index, int value) {
  if (set == nullptr || name == nullptr) return ofx::StatErrBadHandle;
  return propertiesOf(set)->set(name, index, value);
}

template <typename T>
Status setMany(ofx::PropertySetHandle set, const char* name, int count, const T* values) {
  if (set == nullptr || name == nullptr || values == nullptr) return ofx::StatErrBadHandle;
  // setN reads values[0] to learn the type, so a zero or negative count has to stop here.
  if (count <= 0) return ofx::StatErrBadIndex;
  std::vector<OfxPropertySet::Value> converted;
  // All values are converted before the set is touched: a null string halfway through leaves the
  // property as it was.
  for (int i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, const char*>) {
      if (values[i] == nullptr) return ofx::StatErrBadHandle;
      converted.emplace_back(std::string(values[i]));
    } else {
      converted.emplace_back(values[i]);
    }
  }
  return propertiesOf(set)->setN(name, count, converted.data());
}
Status propSetPointerN(ofx::PropertySetHandle set, const char* name, int count,
                       void* const* values) {
  return setMany<void*>(set, name, count, values);
}
Status propSetStringN(ofx::PropertySetHandle set, const char* name, int count,
                      const char* const* values) {
  return setMany<const char*>(set, name, count, values);
}
Status propSetDoubleN(ofx::PropertySetHandle set, const char* name, int count,
                      const double* values) {
  return setMany<double>(set, name, count, values);
}
Status propSetIntN(ofx::PropertySetHandle set, const char* name, int count, const int* values) {
  return setMany<int>(set, name, count, values);
}

template <typename T>
Status getOne(ofx::PropertySetHandle set, const char* name, int index, OfxPropertyType type,
              T* value) {
  if (set == nullptr || name == nullptr || value == nullptr) return ofx::StatErrBadHandle;
  // get writes through a void pointer, so type has to agree with T. The four wrappers below keep
  // that pairing.
  return propertiesOf(set)->get(name, index, type, value);
}
Status propGetPointer(ofx::PropertySetHandle set, const char* name, int index, void** value) {
  return getOne(set, name, index, OfxPropertyType::Pointer, value);
}
Status propGetString(ofx::PropertySetHandle set, const char* name, int index, char** value) {
  return getOne(set, name, index, OfxPropertyType::String, value);
}
Status propGetDouble(ofx::PropertySetHandle set, const char* name, int index, double* value) {
  return getOne(set, name, index, OfxPropertyType::Double, value);
}
Status propGetInt(ofx::PropertySetHandle set, const char* name, int index, int* value) {
  return getOne(set, name, index, OfxPropertyType::Int, value);
}

template <typename T>
Status getMany(ofx::PropertySetHandle set, const char* name, int count, OfxPropertyType type,
               T* values) {
  if (set == nullptr || name == nullptr || values == nullptr) return ofx::StatErrBadHandle;
  // Values are written as they are found. Asking for 3 from a property with 2 fills the first two,
  // then returns StatErrBadIndex with the third untouched. A count of 0 or less succeeds without
  // looking the name up.
  for (int i = 0; i < count; ++i) {
    const Status status = propertiesOf(set)->get(name, i, type, &values[i]);
    if (status != ofx::StatOK) return status;
  }
  return ofx::StatOK;
}
Status propGetPointerN(ofx::PropertySetHandle set, const char* name, int count, void** values) {
  return getMany(set, name, count, OfxPropertyType::Pointer, values);
}
Status propGetStringN(ofx::PropertySetHandle set, const char* name, int count, char** values) {
  return getMany(set, name, count, OfxPropertyType::String, values);
}
Status propGetDoubleN(ofx::PropertySetHandle set, const char* name, int count, double* values) {
  return getMany(set, name, count, OfxPropertyType::Double, values);
}
Status propGetIntN(ofx::PropertySetHandle set, const char* name, int count, int* values) {
  return getMany(set, name, count, OfxPropertyType::Int, values);
}
Status propReset(ofx::PropertySetHandle set, const char* name) {
  if (set == nullptr || name == nullptr) return ofx::StatErrBadHandle;
  return propertiesOf(set)->reset(name);
}
Status propGetDimension(ofx::PropertySetHandle set, const char* name, int* count) {
  if (set == nullptr || name == nullptr || count == nullptr) return ofx::StatErrBadHandle;
  return propertiesOf(set)->dimension(name, count);
}

}  // namespace

// Keep the suite's order. propGetInt and propGetIntN have the same signature, as do the other
// single and N getters, so a swapped pair would still compile.
const ofx::PropertySuiteV1 ofx_host::PropertySuite = {
    propSetPointer, propSetString,  propSetDouble,   propSetInt,     propSetPointerN,
    propSetStringN, propSetDoubleN, propSetIntN,     propGetPointer, propGetString,
    propGetDouble,  propGetInt,     propGetPointerN, propGetStringN, propGetDoubleN,
    propGetIntN,    propReset,      propGetDimension};

// ---- OfxPropertySet -----------------------------------------------------------------------------

ofx::PropertySetHandle OfxPropertySet::handle() const {
  // const_cast lets a handle be taken from a const set; the handle is the set's address, so it is
  // good only while the set lives there.
  return reinterpret_cast<ofx::PropertySetHandle>(const_cast<OfxPropertySet*>(this));
}

OfxPropertySet* OfxPropertySet::from(ofx::PropertySetHandle handle) {
  return reinterpret_cast<OfxPropertySet*>(handle);
}

void OfxPropertySet::copyFrom(const OfxPropertySet& other) {
  // The other set is copied under its own lock, which is released before this one is taken. The
  // two are not held together, so sets copied in opposite directions cannot deadlock, and a set
  // can be copied onto itself.
  std::map<std::string, Property, std::less<>> copied;
  {
    const std::lock_guard lock(other.mutex_);
    copied = other.properties_;
  }
  const std::lock_guard lock(mutex_);
  // A merge, not a replacement: equal names are overwritten and names found only here stay.
  for (auto& [name, property] : copied) properties_[name] = std::move(property);
}

// The host's way in. Unlike set and setN, it may change the type of an existing property.
void OfxPropertySet::put(const std::string& name, OfxPropertyType type, std::vector<Value> values) {
  const std::lock_guard lock(mutex_);
  properties_[name] = Property{type, std::move(values)};
}

void OfxPropertySet::setPointer(const std::string& name, void* value) {
  put(name, OfxPropertyType::Pointer, {value});
}

// An empty list still creates the property: has is then true and dimension gives 0.
void OfxPropertySet::setStrings(const std::string& name, const std::vector<std::string>& values) {
  put(name, OfxPropertyType::String, {values.begin(), values.end()});
}

void OfxPropertySet::setDoubles(const std::string& name, const std::vector<double>& values) {
  put(name, OfxPropertyType::Double, {values.begin(), values.end()});
}

void OfxPropertySet::setInts(const std::string& name, const std::vector<int>& values) {
  put(name, OfxPropertyType::Int, {values.begin(), values.end()});
}

bool OfxPropertySet::has(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  return properties_.count(name) == 1;
}

std::optional<OfxPropertyType> OfxPropertySet::type(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = properties_.find(name);
  if (found == properties_.end()) return std::nullopt;
  return found->second.type;
}

namespace {
template <typename T>
std::vector<T> valuesOf(const std::vector<OfxPropertySet::Value>& values) {
  std::vector<T> typed;
  // Values of another type are skipped, so asking for the doubles of an int property gives an
  // empty list, the same as for an unknown name.
  for (const auto& value : values) {
    if (const T* one = std::get_if<T>(&value)) typed.push_back(*one);
  }
  return typed;
}
}  // namespace

// The values are copied out under the lock, so the result stays good when the property later
// changes.
std::vector<std::string> OfxPropertySet::strings(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = properties_.find(name);
  if (found == properties_.end()) return {};
  return valuesOf<std::string>(found->second.values);
}

std::vector<double> OfxPropertySet::doubles(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = properties_.find(name);
  if (found == properties_.end()) return {};
  return valuesOf<double>(found->second.values);
}

std::vector<int> OfxPropertySet::ints(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = properties_.find(name);
  if (found == properties_.end()) return {};
  return valuesOf<int>(found->second.values);
}

std::vector<void*> OfxPropertySet::pointers(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = properties_.find(name);
  if (found == properties_.end()) return {};
  return valuesOf<void*>(found->second.values);
}

std::vector<std::string> OfxPropertySet::names() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> all;
  // The map is ordered, so the names come out sorted, not in the order they were set.
  for (const auto& entry : properties_) all.push_back(entry.first);
  return all;
}

ofx::Status OfxPropertySet::set(const char* name, int index, Value value) {
  // The cast relies on OfxPropertyType listing its values in the same order as the variant's
  // alternatives; reordering either one alone would mislabel values.
  const auto type = static_cast<OfxPropertyType>(value.index());
  const std::lock_guard lock(mutex_);
  auto found = properties_.find(std::string_view(name));
  if (found == properties_.end()) {
    if (index != 0) return ofx::StatErrBadIndex;
    properties_.emplace(name, Property{type, {std::move(value)}});
    return ofx::StatOK;
  }
  Property& property = found->second;
  // An int sent to a double property is refused rather than converted.
  if (property.type != type) return ofx::StatErrValue;
  // Lists grow one value at a time, without gaps. With 2 values held, index 1 overwrites, index 2
  // appends and index 3 is refused. For a name not yet set, only index 0 is accepted.
  if (index < 0 || static_cast<size_t>(index) > property.values.size()) {
    return ofx::StatErrBadIndex;
  }
  if (static_cast<size_t>(index) == property.values.size()) {
    property.values.push_back(std::move(value));
  } else {
    property.values[static_cast<size_t>(index)] = std::move(value);
  }
  return ofx::StatOK;
}

ofx::Status OfxPropertySet::setN(const char* name, int count, const Value* values) {
  const auto type = static_cast<OfxPropertyType>(values[0].index());
  const std::lock_guard lock(mutex_);
  auto found = properties_.find(std::string_view(name));
  // The type has to match, but the length is not kept: a property of 4 values set with 2 has 2
  // afterwards.
  if (found != properties_.end() && found->second.type != type) return ofx::StatErrValue;
  properties_[name] = Property{type, {values, values + count}};
  return ofx::StatOK;
}

ofx::Status OfxPropertySet::get(const char* name, int index, OfxPropertyType type,
                                void* out) const {
  const std::lock_guard lock(mutex_);
  const auto found = properties_.find(std::string_view(name));
  if (found == properties_.end()) return ofx::StatErrUnknown;
  const Property& property = found->second;
  if (property.type != type) return ofx::StatErrValue;
  if (index < 0 || static_cast<size_t>(index) >= property.values.size()) {
    return ofx::StatErrBadIndex;
  }
  const Value& value = property.values[static_cast<size_t>(index)];
  switch (type) {
    case OfxPropertyType::Pointer:
      *static_cast<void**>(out) = std::get<void*>(value);
      break;
    // This hands out the stored text itself, not a copy. The pointer holds only until the property
    // is next changed or the set destroyed, and since the const is cast away just to fit the
    // char** result, the plug-in must not write through it.
    case OfxPropertyType::String:
      *static_cast<char**>(out) = const_cast<char*>(std::get<std::string>(value).c_str());
      break;
    case OfxPropertyType::Double:
      *static_cast<double*>(out) = std::get<double>(value);
      break;
    case OfxPropertyType::Int:
      *static_cast<int*>(out) = std::get<int>(value);
      break;
  }
  return ofx::StatOK;
}

// Gives the number of values, whatever their type; an unknown name leaves *count alone.
ofx::Status OfxPropertySet::dimension(const char* name, int* count) const {
  const std::lock_guard lock(mutex_);
  const auto found = properties_.find(std::string_view(name));
  if (found == properties_.end()) return ofx::StatErrUnknown;
  *count = static_cast<int>(found->second.values.size());
  return ofx::StatOK;
}

ofx::Status OfxPropertySet::reset(const char* name) {
  const std::lock_guard lock(mutex_);
  return properties_.count(std::string_view(name)) == 1 ? ofx::StatOK : ofx::StatErrUnknown;
}

}  // namespace ds::test
