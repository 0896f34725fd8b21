// The module entry. The C run-time's DLL start-up calls it once its own initialisation has
// succeeded at attach, and before its own clean-up at detach; nothing here uses the run-time.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "plugin/module_instance.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  return ds::onModuleNotification(instance, reason);
}
