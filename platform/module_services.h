// The Windows module services the plug-in uses: its own instance handle and string lookup in
// its own string table. On Windows these are the system's; elsewhere a small layer of our own
// that serves the same texts, so the description is testable natively.
#pragma once

namespace ds::platform {

// An HINSTANCE on Windows; opaque everywhere.
using ModuleHandle = void*;

// LoadStringA's contract: copies at most bufferSize - 1 characters of string `id` and a
// terminating zero, and answers the number of characters copied (0 for an unknown id, with
// an empty string written when there is room).
int loadModuleString(ModuleHandle module, unsigned id, char* buffer, int bufferSize);

}  // namespace ds::platform
