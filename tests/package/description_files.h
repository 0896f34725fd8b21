// A reader of MLT's metadata as `melt -query` writes it (a YAML subset: block mappings and
// sequences, plain, quoted and folded scalars), for the package test that asks melt what it
// shows; the description files themselves are checked with real parsers
// (check_descriptions.py). Throws std::runtime_error, naming the line, on anything it does not
// understand, so that malformed output fails its test rather than reading as empty.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ds::package::test {

struct YamlEntry;

struct YamlNode {
  enum class Kind { Scalar, Sequence, Mapping };
  Kind kind = Kind::Scalar;
  std::string scalar;
  std::vector<YamlNode> items;     // Sequence
  std::vector<YamlEntry> entries;  // Mapping, in file order

  // The value of `key` in a mapping; null when absent or when this is not a mapping.
  const YamlNode* find(std::string_view key) const;
  // The scalar value of `key`; throws when absent or not a scalar.
  const std::string& text(std::string_view key) const;
};

struct YamlEntry {
  std::string key;
  YamlNode value;
};

YamlNode parseYaml(std::string_view document);

std::string readFile(const std::string& path);

}  // namespace ds::package::test
