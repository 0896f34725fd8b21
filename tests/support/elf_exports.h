// The symbols an ELF file exports, read from its dynamic symbol table as the loader reads it: a
// plug-in that exports more than its contract's routines could bind to a symbol of the host or
// of another plug-in. Empty for a file that is no ELF file.
#pragma once

#include <elf.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace ds::test {

template <typename Header, typename Section, typename Symbol>
std::set<std::string> definedDynamicSymbols(const std::vector<char>& file) {
  std::set<std::string> names;
  Header header;
  std::memcpy(&header, file.data(), sizeof header);
  auto section = [&](size_t index) {
    Section entry;
    std::memcpy(&entry, file.data() + header.e_shoff + index * header.e_shentsize, sizeof entry);
    return entry;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Section table = section(i);
    if (table.sh_type != SHT_DYNSYM) continue;
    const Section strings = section(table.sh_link);
    for (size_t offset = 0; offset + sizeof(Symbol) <= table.sh_size; offset += sizeof(Symbol)) {
      Symbol symbol;
      std::memcpy(&symbol, file.data() + table.sh_offset + offset, sizeof symbol);
      const unsigned binding = symbol.st_info >> 4;
      if (symbol.st_shndx == SHN_UNDEF || binding == STB_LOCAL) continue;
      names.insert(file.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

inline std::set<std::string> elfExportedSymbols(const std::vector<char>& file) {
  if (file.size() <= EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return {};
  return file[EI_CLASS] == ELFCLASS64
             ? definedDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file)
             : definedDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file);
}

}  // namespace ds::test
