#include "plugin/module_instance.h"

namespace ds {

// Zero-initialised: no static initialiser runs at load. Written only by the module entry.
platform::ModuleHandle moduleInstance = nullptr;

int32_t onModuleNotification(platform::ModuleHandle instance, uint32_t reason) {
  if (reason == ModuleProcessAttach) moduleInstance = instance;
  return 1;
}

}  // namespace ds
