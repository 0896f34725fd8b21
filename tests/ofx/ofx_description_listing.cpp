/*
 * Walks the host's descriptors into one string: the effect's own properties first, then for each
 * context its properties, clips and parameters. A property is indented two spaces deeper than the
 * line naming its owner. Nothing is sorted here, so a change in the order the host returns also
 * changes the listing.
 */
#include "tests/ofx/ofx_description_listing.h"

#include <cstdio>

namespace ds::test {
namespace {

// The type is dereferenced unchecked, so the set must hold the name. No values give an empty text;
// ints 2 and 0 give 2 | 0.
std::string valueText(const OfxPropertySet& set, const std::string& name) {
  std::string text;
  const auto append = [&text](const std::string& value) {
    text += text.empty() ? "" : " | ";
    text += value;
  };
  switch (*set.type(name)) {
    case OfxPropertyType::String:
      // The quotes keep an empty string visible and the text non-empty, so the next value still
      // gets its separator.
      for (const std::string& value : set.strings(name)) append('"' + value + '"');
      break;
    case OfxPropertyType::Double:
      for (const double value : set.doubles(name)) {
        char number[32];
        // Seventeen significant digits tell any two finite doubles apart: 0.1 prints as
        // 0.10000000000000001, 0.5 as 0.5.
        std::snprintf(number, sizeof number, "%.17g", value);
        append(number);
      }
      break;
    case OfxPropertyType::Int:
      for (const int value : set.ints(name)) append(std::to_string(value));
      break;
    case OfxPropertyType::Pointer:
      // Addresses differ from run to run: only how many.
      for (size_t i = 0; i < set.pointers(name).size(); ++i) append("pointer");
      break;
  }
  return text;
}

void listProperties(const OfxPropertySet& set, const std::string& indent, std::string& listing) {
  for (const std::string& name : set.names()) {
    // The host's own, where the bundle was found: the same in every build folder.
    const bool bundlePath = name == "OfxPluginPropFilePath";
    listing += indent + name + " = " + (bundlePath ? "the bundle" : valueText(set, name)) + "\n";
  }
}

}  // namespace

std::string ofxDescriptionListing(const OfxHost& host) {
  std::string listing = "describe\n";
  listProperties(host.descriptor().properties(), "  ", listing);
  for (const std::string& context : host.contexts()) {
    const OfxEffect& described = host.contextDescriptor(context);
    listing += "context " + context + "\n";
    listProperties(described.properties(), "  ", listing);
    for (const auto& clip : described.clips()) {
      listing += "  clip " + clip->name() + "\n";
      listProperties(clip->properties(), "    ", listing);
    }
    for (const auto& param : described.params().params()) {
      listing += "  param " + param->name() + " (" + param->type() + ")\n";
      listProperties(param->properties(), "    ", listing);
    }
  }
  return listing;
}

}  // namespace ds::test
