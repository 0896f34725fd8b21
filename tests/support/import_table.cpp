#include "tests/support/import_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ds::test {
namespace {

static_assert(sizeof(void*) == 4, "walks the 32-bit form of the headers");

// Either a name or an ordinal; `name` null means by ordinal.
struct Wanted {
  const char* name;
  uint16_t ordinal;
};

bool lookupNames(const uint8_t* base, const IMAGE_THUNK_DATA32& lookup, Wanted wanted) {
  if (IMAGE_SNAP_BY_ORDINAL32(lookup.u1.Ordinal)) {
    return wanted.name == nullptr && IMAGE_ORDINAL32(lookup.u1.Ordinal) == wanted.ordinal;
  }
  if (wanted.name == nullptr) return false;
  const auto* byName =
      reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup.u1.AddressOfData);
  return std::strcmp(reinterpret_cast<const char*>(byName->Name), wanted.name) == 0;
}

void** findSlot(HMODULE module, const char* dllName, Wanted wanted) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC ||
      nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) {
    return nullptr;
  }
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;

  for (const auto* descriptor =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    if (_stricmp(reinterpret_cast<const char*>(base + descriptor->Name), dllName) != 0) continue;
    auto* slots =
        reinterpret_cast<IMAGE_THUNK_DATA32*>(const_cast<uint8_t*>(base) + descriptor->FirstThunk);
    // Once the loader has bound the table, only the lookup table still says what each slot
    // imports. A module linked without one is matched by the address the DLL exports instead.
    const auto* lookups =
        descriptor->OriginalFirstThunk != 0
            ? reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + descriptor->OriginalFirstThunk)
            : nullptr;
    FARPROC exported = nullptr;
    if (lookups == nullptr) {
      HMODULE dll = GetModuleHandleA(dllName);
      if (dll == nullptr) continue;
      exported = GetProcAddress(
          dll, wanted.name != nullptr ? wanted.name : MAKEINTRESOURCEA(wanted.ordinal));
      if (exported == nullptr) continue;
    }
    for (size_t i = 0; slots[i].u1.Function != 0; ++i) {
      const bool match = lookups != nullptr
                             ? lookupNames(base, lookups[i], wanted)
                             : slots[i].u1.Function == reinterpret_cast<uintptr_t>(exported);
      if (match) return reinterpret_cast<void**>(&slots[i].u1.Function);
    }
  }
  return nullptr;
}

void writeSlot(void** slot, void* value) {
  DWORD previous = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) {
    std::fprintf(stderr, "ImportPatch: VirtualProtect failed (%lu)\n", GetLastError());
    std::abort();
  }
  *slot = value;
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof *slot, previous, &ignored);
}

}  // namespace

void** findImportSlot(HMODULE module, const char* dllName, const char* functionName) {
  return findSlot(module, dllName, Wanted{functionName, 0});
}

void** findImportSlotByOrdinal(HMODULE module, const char* dllName, uint16_t ordinal) {
  return findSlot(module, dllName, Wanted{nullptr, ordinal});
}

ImportPatch::ImportPatch(void** slot, void* replacement) : slot_(slot), original_(*slot) {
  writeSlot(slot_, replacement);
}

ImportPatch::~ImportPatch() { writeSlot(slot_, original_); }

}  // namespace ds::test
