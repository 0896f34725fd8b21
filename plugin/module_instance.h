// The module's own instance handle: zero until process attach, then never changed.
#pragma once

#include "platform/module_services.h"

namespace ds {

extern platform::ModuleHandle moduleInstance;

}  // namespace ds
