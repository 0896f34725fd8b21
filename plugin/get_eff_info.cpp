/*
 * Fills the host's info record in place, first three texts from the module's string table, then
 * the fixed words of a table. The lookups use the handle recorded at process attach. A null record
 * also answers success, with nothing written.
 */
#include "interface/effect_info.h"
#include "interface/exports.h"
#include "interface/le32.h"
#include "interface/status.h"
#include "platform/module_services.h"
#include "plugin/module_instance.h"

extern "C" int32_t DS_CALL lmDLLGetEffInfo(void* info) {
  namespace ei = ds::effect_info;
  if (info == nullptr) return ds::StatusSuccess;
  auto* record = static_cast<char*>(info);
  // The lookups' answers do not matter: each field ends terminated within its size.
  ds::platform::loadModuleString(ds::moduleInstance, ei::StrEffectName,
                                 record + ei::OffsetEffectName, ei::SizeEffectName);
  ds::platform::loadModuleString(ds::moduleInstance, ei::StrGroupName,
                                 record + ei::OffsetGroupName, ei::SizeGroupName);
  ds::platform::loadModuleString(ds::moduleInstance, ei::StrDescription,
                                 record + ei::OffsetDescription, ei::SizeDescription);
  // Each entry carries its own offset, so the order of the table does not matter here.
  for (const ei::Word& word : ei::Words) ds::writeLe32(info, word.offset, word.value);
  return ds::StatusSuccess;
}
