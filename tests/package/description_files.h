// Readers of the two descriptions that travel with the plug-in: MLT's metadata (a YAML subset:
// block mappings and sequences, plain, quoted and folded scalars, as MLT's own files and
// `melt -query` write them) and Kdenlive's composition (XML). Both throw std::runtime_error,
// naming the line, on anything they do not understand, so a malformed file fails its test
// rather than reading as empty.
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

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // in file order
  std::vector<XmlElement> children;
  std::string text;  // character data directly inside, entities replaced

  // The attribute's value; null when absent.
  const std::string* attribute(std::string_view attributeName) const;
  // The first child of that name; null when there is none.
  const XmlElement* child(std::string_view childName) const;
};

// The document's root element. Comments, the XML declaration and a DOCTYPE are skipped.
XmlElement parseXml(std::string_view document);

std::string readFile(const std::string& path);

}  // namespace ds::package::test
