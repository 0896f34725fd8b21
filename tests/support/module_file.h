// Where the module's file lies and how its exports are bound, for the Windows test programs;
// support/loaded_module loads it as a host does.
#pragma once

#include <windows.h>

#include <string>

namespace ds::test {

// The module lies beside the test program, as plug-ins lie in a host's own folder.
std::string modulePath();

// An export of `module`, by name or by MAKEINTRESOURCEA(ordinal), as the type the caller knows.
template <typename Function>
Function exportAt(HMODULE module, const char* nameOrOrdinal) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, nameOrOrdinal)));
}

}  // namespace ds::test
