// The module's own instance handle: zero until process attach, then never changed.
#pragma once

#include <cstdint>

#include "platform/module_services.h"

namespace ds {

extern platform::ModuleHandle moduleInstance;

// Reason codes of the system's module notifications.
inline constexpr uint32_t ModuleProcessDetach = 0;
inline constexpr uint32_t ModuleProcessAttach = 1;
inline constexpr uint32_t ModuleThreadAttach = 2;
inline constexpr uint32_t ModuleThreadDetach = 3;

// What the module entry does, apart from the system's calling convention: records `instance`
// at process attach and nothing else for any other reason. Never refuses a load: answers 1.
int32_t onModuleNotification(platform::ModuleHandle instance, uint32_t reason);

}  // namespace ds
