// Our OpenFX host's property sets: typed values the plug-in reaches through the property suite.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ofx/ofx_api.h"

namespace ds::test {

enum class OfxPropertyType { Pointer, String, Double, Int };

// A property set of typed values, each property with its own dimension. The plug-in reaches it
// through the property suite, the test through the typed members. Safe to use from several
// threads; a string read through the suite stays valid until that property is set again.
class OfxPropertySet {
 public:
  using Value = std::variant<void*, std::string, double, int>;

  OfxPropertySet() = default;
  OfxPropertySet(const OfxPropertySet&) = delete;
  OfxPropertySet& operator=(const OfxPropertySet&) = delete;
  // Every property of `other`, added to these or replacing them.
  void copyFrom(const OfxPropertySet& other);

  ofx::PropertySetHandle handle() const;
  static OfxPropertySet* from(ofx::PropertySetHandle handle);

  void setPointer(const std::string& name, void* value);
  void setStrings(const std::string& name, const std::vector<std::string>& values);
  void setString(const std::string& name, const std::string& value) { setStrings(name, {value}); }
  void setDoubles(const std::string& name, const std::vector<double>& values);
  void setDouble(const std::string& name, double value) { setDoubles(name, {value}); }
  void setInts(const std::string& name, const std::vector<int>& values);
  void setInt(const std::string& name, int value) { setInts(name, {value}); }

  bool has(const std::string& name) const;
  std::optional<OfxPropertyType> type(const std::string& name) const;
  // Empty when the property is missing or of another type.
  std::vector<std::string> strings(const std::string& name) const;
  std::vector<double> doubles(const std::string& name) const;
  std::vector<int> ints(const std::string& name) const;
  std::vector<void*> pointers(const std::string& name) const;
  std::vector<std::string> names() const;

  // What the suite does. A property the plug-in sets for the first time takes the type it is set
  // with; setting one index past the end grows it, further is StatErrBadIndex; another type is
  // StatErrValue; reading a missing property StatErrUnknown.
  ofx::Status set(const char* name, int index, Value value);
  ofx::Status setN(const char* name, int count, const Value* values);
  // Writes the value at `index` through `out`: a void**, char** (the set's own string), double*
  // or int*, as `type` says.
  ofx::Status get(const char* name, int index, OfxPropertyType type, void* out) const;
  ofx::Status dimension(const char* name, int* count) const;
  ofx::Status reset(const char* name);

 private:
  struct Property {
    OfxPropertyType type;
    std::vector<Value> values;
  };
  void put(const std::string& name, OfxPropertyType type, std::vector<Value> values);

  mutable std::mutex mutex_;
  std::map<std::string, Property, std::less<>> properties_;
};

}  // namespace ds::test
