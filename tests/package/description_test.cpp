// The descriptions installed beside the plug-in, MLT's metadata and Kdenlive's composition, say
// what the built plug-in itself reports: the same parameters in the same order, of matching
// types, with its defaults, and only values it accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "frei0r/frei0r_api.h"
#include "tests/package/description_files.h"
#include "tests/package/plugin_report.h"

namespace ds::package::test {
namespace {

// How each frei0r type is spelt in the two descriptions. In Kdenlive the one double, progress, is
// a fixed value (below); a string parameter, whose values are a fixed set, is a list.
struct TypeSpelling {
  int frei0rType;
  const char* mltType;
  const char* kdenliveType;
};
constexpr TypeSpelling TypeSpellings[] = {
    {F0R_PARAM_DOUBLE, "float", "fixed"},
    {F0R_PARAM_STRING, "string", "list"},
    {F0R_PARAM_BOOL, "boolean", "bool"},
};

const TypeSpelling& spellingOf(int frei0rType) {
  for (const TypeSpelling& spelling : TypeSpellings) {
    if (spelling.frei0rType == frei0rType) return spelling;
  }
  throw std::runtime_error("no spelling for frei0r type " + std::to_string(frei0rType));
}

double number(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') throw std::runtime_error("'" + text + "' is not a number");
  return value;
}

// A description's default and the fresh instance's value, compared as the type's values.
void expectSameDefault(const ReportedParameter& param, const std::string& described) {
  if (param.type == F0R_PARAM_STRING) {
    EXPECT_EQ(described, param.defaultValue) << param.name;
  } else {
    EXPECT_DOUBLE_EQ(number(described), number(param.defaultValue)) << param.name;
  }
}

// Every value a description offers is one the plug-in keeps as it was given, and none twice.
void expectAcceptedValues(const ReportedParameter& param, int index,
                          const std::vector<std::string>& values) {
  EXPECT_FALSE(values.empty()) << param.name;
  EXPECT_EQ(std::set<std::string>(values.begin(), values.end()).size(), values.size())
      << param.name << " offers a value twice";
  for (const std::string& value : values) {
    EXPECT_EQ(stringReadBack(DS_FREI0R_PLUGIN, index, value), value)
        << param.name << ": the plug-in does not take '" << value << "'";
  }
  EXPECT_NE(std::find(values.begin(), values.end(), param.defaultValue), values.end())
      << param.name << ": the default " << param.defaultValue << " is not offered";
}

class MltDescription : public ::testing::Test {
 protected:
  const PluginReport& plugin = reportOf(DS_FREI0R_PLUGIN);
  const YamlNode description = parseYaml(readFile(DS_MLT_DESCRIPTION));
};

TEST_F(MltDescription, NamesTheServiceMltRegistersForTheFile) {
  ASSERT_EQ(plugin.pluginType, F0R_PLUGIN_TYPE_MIXER2);
  EXPECT_EQ(description.text("identifier"), plugin.serviceName);
  EXPECT_EQ(description.text("type"), "transition");
  EXPECT_EQ(description.text("version"),
            std::to_string(plugin.majorVersion) + "." + std::to_string(plugin.minorVersion));
  EXPECT_FALSE(description.text("schema_version").empty());
  EXPECT_FALSE(description.text("title").empty());
  EXPECT_EQ(description.text("language"), "en");
  const YamlNode* tags = description.find("tags");
  ASSERT_NE(tags, nullptr);
  ASSERT_EQ(tags->items.size(), 1u);
  EXPECT_EQ(tags->items[0].scalar, "Video");
}

TEST_F(MltDescription, ListsThePluginsParametersInItsOrderWithItsDefaults) {
  const YamlNode* parameters = description.find("parameters");
  ASSERT_NE(parameters, nullptr);
  ASSERT_EQ(parameters->kind, YamlNode::Kind::Sequence);
  ASSERT_EQ(parameters->items.size(), plugin.parameters.size());
  for (size_t index = 0; index < plugin.parameters.size(); ++index) {
    const ReportedParameter& param = plugin.parameters[index];
    const YamlNode& described = parameters->items[index];
    SCOPED_TRACE("parameter " + std::to_string(index) + " " + param.name);
    EXPECT_EQ(described.text("identifier"), param.name);
    EXPECT_EQ(described.text("type"), spellingOf(param.type).mltType);
    expectSameDefault(param, described.text("default"));
    EXPECT_EQ(described.text("mutable"), "yes");
    if (param.type == F0R_PARAM_DOUBLE) {
      // Animated in MLT, and the plug-in clamps to this range.
      EXPECT_EQ(described.text("animation"), "yes");
      EXPECT_EQ(number(described.text("minimum")), 0.0);
      EXPECT_EQ(number(described.text("maximum")), 1.0);
    }
    if (param.type == F0R_PARAM_STRING) {
      const YamlNode* values = described.find("values");
      ASSERT_NE(values, nullptr);
      std::vector<std::string> offered;
      for (const YamlNode& value : values->items) offered.push_back(value.scalar);
      expectAcceptedValues(param, static_cast<int>(index), offered);
    }
  }
}

// Both descriptions are installed on users' machines: each names the project's licence.
TEST(Descriptions, NameTheProjectsLicence) {
  for (const char* path : {DS_MLT_DESCRIPTION, DS_KDENLIVE_DESCRIPTION}) {
    EXPECT_NE(readFile(path).find("SPDX-License-Identifier: MIT"), std::string::npos) << path;
  }
  EXPECT_EQ(parseYaml(readFile(DS_MLT_DESCRIPTION)).text("license"), "MIT");
}

class KdenliveDescription : public ::testing::Test {
 protected:
  // The <parameter> that sets the plug-in's parameter `index`; null when there is none.
  const XmlElement* parameterOfIndex(size_t index) const {
    for (const XmlElement& element : composition.children) {
      const std::string* name = element.attribute("name");
      if (element.name == "parameter" && name != nullptr && *name == std::to_string(index)) {
        return &element;
      }
    }
    return nullptr;
  }

  const PluginReport& plugin = reportOf(DS_FREI0R_PLUGIN);
  const XmlElement composition = parseXml(readFile(DS_KDENLIVE_DESCRIPTION));
};

TEST_F(KdenliveDescription, IsACompositionOfTheService) {
  EXPECT_EQ(composition.name, "transition");
  ASSERT_NE(composition.attribute("tag"), nullptr);
  EXPECT_EQ(*composition.attribute("tag"), plugin.serviceName);
  ASSERT_NE(composition.attribute("id"), nullptr);
  EXPECT_EQ(*composition.attribute("id"), plugin.serviceName);
  for (const char* field : {"name", "description", "author"}) {
    ASSERT_NE(composition.child(field), nullptr) << field;
    EXPECT_FALSE(composition.child(field)->text.empty()) << field;
  }
}

TEST_F(KdenliveDescription, SetsEveryParameterByIndexWithItsDefaults) {
  // Shown in the plug-in's order: Kdenlive lays the panel out in the file's.
  size_t lastPlace = 0;
  for (size_t index = 0; index < plugin.parameters.size(); ++index) {
    const ReportedParameter& param = plugin.parameters[index];
    SCOPED_TRACE("parameter " + std::to_string(index) + " " + param.name);
    const XmlElement* found = parameterOfIndex(index);
    ASSERT_NE(found, nullptr) << "no <parameter name=\"" << index << "\">";
    const XmlElement& described = *found;
    const size_t place = static_cast<size_t>(&described - composition.children.data());
    EXPECT_GE(place, lastPlace);
    lastPlace = place;
    ASSERT_NE(described.attribute("type"), nullptr);
    EXPECT_EQ(*described.attribute("type"), spellingOf(param.type).kdenliveType);

    if (param.type == F0R_PARAM_DOUBLE) {
      // A composition runs its whole length: 0 on its first frame, 1 on its last, whatever the
      // plug-in's own default. -1 is MLT's last frame, so the ramp follows the composition when
      // it is moved or resized. Kdenlive 22.12 keeps only a fixed value as written: a keyframe
      // string as an animated parameter's default it reads as the number 0 (one key, 0=0).
      ASSERT_NE(described.attribute("value"), nullptr);
      EXPECT_EQ(*described.attribute("value"), "0=0;-1=1");
      EXPECT_EQ(described.attribute("default"), nullptr);
      continue;
    }
    ASSERT_NE(described.child("name"), nullptr);
    EXPECT_FALSE(described.child("name")->text.empty());
    ASSERT_NE(described.attribute("default"), nullptr);
    expectSameDefault(param, *described.attribute("default"));
    if (param.type == F0R_PARAM_STRING) {
      ASSERT_NE(described.attribute("paramlist"), nullptr);
      std::vector<std::string> offered;
      const std::string& list = *described.attribute("paramlist");
      for (size_t start = 0;;) {
        const size_t end = list.find(';', start);
        offered.push_back(list.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
      }
      expectAcceptedValues(param, static_cast<int>(index), offered);
      // One readable name for each value.
      ASSERT_NE(described.child("paramlistdisplay"), nullptr);
      const std::string& shownNames = described.child("paramlistdisplay")->text;
      EXPECT_EQ(static_cast<size_t>(std::count(shownNames.begin(), shownNames.end(), ',')) + 1,
                offered.size());
    }
  }
  // Nothing else is shown: Kdenlive would hand MLT a property the plug-in does not have.
  size_t shown = 0;
  for (const XmlElement& element : composition.children) {
    const std::string* type = element.attribute("type");
    shown += element.name == "parameter" && (type == nullptr || *type != "fixed");
  }
  const size_t settable = static_cast<size_t>(
      std::count_if(plugin.parameters.begin(), plugin.parameters.end(),
                    [](const ReportedParameter& param) { return param.type != F0R_PARAM_DOUBLE; }));
  EXPECT_EQ(shown, settable);
}

TEST_F(KdenliveDescription, NeverAsksMltToCutThePictureIntoBands) {
  // threads=0 means as many bands as processors to MLT's frei0r module, and any value above 1
  // that many; only unset or 1 hands the plug-in whole frames.
  for (const XmlElement& element : composition.children) {
    const std::string* name = element.attribute("name");
    if (element.name != "parameter" || name == nullptr || *name != "threads") continue;
    const std::string* value = element.attribute("value");
    if (value == nullptr) value = element.attribute("default");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, "1");
  }
}

}  // namespace
}  // namespace ds::package::test
