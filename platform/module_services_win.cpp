// The module's string lookup on Windows: the system's own, on the string table that the
// resource script puts into the module.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/module_services.h"

namespace ds::platform {

int loadModuleString(ModuleHandle module, unsigned id, char* buffer, int bufferSize) {
  return LoadStringA(static_cast<HINSTANCE>(module), id, buffer, bufferSize);
}

}  // namespace ds::platform
