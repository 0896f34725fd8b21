// The module's string table for builds without Windows resources: the same ids and texts as
// the resource script.
#include <algorithm>
#include <cstring>

#include "interface/effect_strings.h"
#include "platform/module_services.h"

namespace ds::platform {
namespace {

struct TableEntry {
  unsigned id;
  const char* text;
};

constexpr TableEntry StringTable[] = {
    {DS_STR_EFFECT_NAME_ID, DS_STR_EFFECT_NAME},
    {DS_STR_GROUP_NAME_ID, DS_STR_GROUP_NAME},
    {DS_STR_DESCRIPTION_ID, DS_STR_DESCRIPTION},
};

}  // namespace

int loadModuleString(ModuleHandle, unsigned id, char* buffer, int bufferSize) {
  if (buffer == nullptr || bufferSize <= 0) return 0;
  const char* text = "";
  for (const TableEntry& entry : StringTable) {
    if (entry.id == id) text = entry.text;
  }
  const size_t length = std::min(std::strlen(text), static_cast<size_t>(bufferSize - 1));
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

}  // namespace ds::platform
