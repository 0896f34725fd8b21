// Prints the effect's declared description and parameters (interface/effect_parameters.h) as
// JSON, for the description files' check (check_descriptions.py), which holds MLT's and
// Kdenlive's files to them:
//   ds_print_effect_parameters
#include <cstdio>
#include <string>

#include "interface/effect_parameters.h"

namespace {

// The declaration's texts hold no character JSON must escape but these.
std::string jsonString(const char* text) {
  std::string quoted = "\"";
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '"' || *c == '\\') quoted += '\\';
    quoted += *c;
  }
  return quoted + "\"";
}

std::string jsonNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

const char* typeName(ds::ParameterType type) {
  switch (type) {
    case ds::ParameterType::Double:
      return "double";
    case ds::ParameterType::Choice:
      return "choice";
    case ds::ParameterType::Boolean:
      return "boolean";
  }
  return "unknown";
}

}  // namespace

int main() {
  std::string json =
      "{\"description\": " + jsonString(ds::EffectDescription) + ", \"parameters\": [";
  for (size_t i = 0; i < ds::EffectParameters.size(); ++i) {
    const ds::ParameterDeclaration& parameter = *ds::EffectParameters[i];
    json += i == 0 ? "" : ", ";
    json += "{\"name\": " + jsonString(parameter.name) +
            ", \"label\": " + jsonString(parameter.label) +
            ", \"type\": " + jsonString(typeName(parameter.type)) +
            ", \"default\": " + jsonNumber(parameter.defaultValue) +
            ", \"minimum\": " + jsonNumber(parameter.minimum) +
            ", \"maximum\": " + jsonNumber(parameter.maximum) + ", \"options\": [";
    for (size_t option = 0; option < parameter.options.size(); ++option) {
      json += option == 0 ? "" : ", ";
      json += "{\"name\": " + jsonString(parameter.options[option].name) +
              ", \"label\": " + jsonString(parameter.options[option].label) + "}";
    }
    json += "]}";
  }
  json += "]}\n";
  std::fputs(json.c_str(), stdout);
  return 0;
}
