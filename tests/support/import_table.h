// The import address table of a module loaded in this process, found by walking its PE import
// descriptors in memory: tests swap single entries for wrappers of their own to watch, count or
// refuse what the module asks of a DLL. Windows only.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

namespace ds::test {

// The slot through which `module` calls the routine `functionName` of `dllName` (compared without
// regard to case), or that it imports by `ordinal`; null when the module imports no such thing.
void** findImportSlot(HMODULE module, const char* dllName, const char* functionName);
void** findImportSlotByOrdinal(HMODULE module, const char* dllName, uint16_t ordinal);

// Puts `replacement` into `slot` for the lifetime of the patch and the original back afterwards.
// The table may lie in a read-only page: each write lifts the protection for that slot alone.
class ImportPatch {
 public:
  ImportPatch(void** slot, void* replacement);
  ~ImportPatch();
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;

  // What the slot held before: the routine the module really calls.
  void* original() const { return original_; }

 private:
  void** slot_;
  void* original_;
};

}  // namespace ds::test
