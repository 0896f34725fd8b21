#!/usr/bin/python3
"""Structural check of the built module, read with Debian's pefile: what a host sees before it
calls anything. Run by CTest in the Windows configuration:

  check_module_file.py MODULE --allowed-imports DLL... [--objdump PROGRAM] [--objects OBJ...]
  check_module_file.py DLL --frei0r --allowed-imports DLL... [--objdump PROGRAM]

--frei0r checks the 64-bit frei0r plug-in (diagonal_stretch.dll) instead of the .lmo: an AMD64
DLL that exports exactly the frei0r routines by name, and nothing of the .lmo's host interface.

--objdump is the target's objdump (it lists the debug file's sections, and the objects'). --objects
lists the object files of the project's own code in the module; they must hold no static
initialisers and no thread-local data. The module must be the stripped file that ships,
its debug information in MODULE.debug beside it, named by its .gnu_debuglink.
"""

import argparse
import os
import subprocess
import sys
import zlib

import pefile

EXPORTS = {1: "lmDLLApplyEffect", 2: "lmDLLGetEffInfo"}
FREI0R_EXPORTS = {"f0r_init", "f0r_deinit", "f0r_get_plugin_info", "f0r_get_param_info",
                  "f0r_construct", "f0r_destruct", "f0r_set_param_value", "f0r_get_param_value",
                  "f0r_update", "f0r_update2"}
LANGUAGE_EN_US = 0x0409
STRINGS = {
    101: "Diagonal-Stretch",
    102: "Stretch",
    103: "Va shrinks diagonally out of the frame.",
}
STRING_BLOCK = 101 // 16 + 1  # the block of ids 96 to 111
VERSION_KEYS = [
    "CompanyName",
    "FileDescription",
    "FileVersion",
    "InternalName",
    "OriginalFilename",
    "ProductName",
    "ProductVersion",
]
FIXED_FILE_INFO = {
    "Signature": 0xFEEF04BD,
    "StrucVersion": 0x00010000,
    "FileVersionMS": 0x00020000,
    "FileVersionLS": 0,
    "ProductVersionMS": 0x00020000,
    "ProductVersionLS": 0,
    "FileFlagsMask": 0x3F,
    "FileFlags": 0,
    "FileOS": 0x00010001,
    "FileType": 2,  # VFT_DLL
    "FileSubtype": 0,
    "FileDateMS": 0,
    "FileDateLS": 0,
}


class Checks:
    def __init__(self):
        self.failures = 0

    def expect(self, condition, what, detail=""):
        if condition:
            print(f"ok    {what}")
        else:
            self.failures += 1
            print(f"FAIL  {what}" + (f": {detail}" if detail else ""))


def check_headers(pe, checks, machine="IMAGE_FILE_MACHINE_I386"):
    checks.expect(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE[machine],
                  f"{machine[len('IMAGE_FILE_MACHINE_'):]} image", hex(pe.FILE_HEADER.Machine))
    checks.expect(pe.is_dll(), "a DLL")
    # A build time in the file would make every build's bytes differ.
    checks.expect(pe.FILE_HEADER.TimeDateStamp == 0, "no time stamp in the file header",
                  hex(pe.FILE_HEADER.TimeDateStamp))


def check_exports(pe, file_name, checks):
    directory = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    checks.expect(directory is not None, "has an export directory")
    if directory is None:
        return
    table = directory.struct
    checks.expect(table.Base == 1, "ordinal base 1", table.Base)
    checks.expect(table.NumberOfFunctions == 2 and table.NumberOfNames == 2,
                  "exactly two exports, both named",
                  f"{table.NumberOfFunctions} functions, {table.NumberOfNames} names")
    found = {symbol.ordinal: symbol.name.decode() if symbol.name else None
             for symbol in directory.symbols}
    checks.expect(found == EXPORTS, "ordinal 1 lmDLLApplyEffect, 2 lmDLLGetEffInfo", found)
    checks.expect(all(symbol.forwarder is None and symbol.address for symbol in directory.symbols),
                  "exports are code of the module, not forwarders")
    name = pe.get_string_at_rva(table.Name).decode()
    checks.expect(name == file_name, "export directory names the module file",
                  f"{name!r} against {file_name!r}")


def check_frei0r_exports(pe, file_name, checks):
    """The frei0r routines by name and nothing else: MLT looks each one up with GetProcAddress."""
    directory = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    checks.expect(directory is not None, "has an export directory")
    if directory is None:
        return
    names = {symbol.name.decode() for symbol in directory.symbols if symbol.name}
    checks.expect(len(directory.symbols) == len(FREI0R_EXPORTS) and names == FREI0R_EXPORTS,
                  "exports exactly the frei0r routines, by name",
                  f"{len(directory.symbols)} exports: {sorted(names)}")
    checks.expect(all(symbol.forwarder is None and symbol.address for symbol in directory.symbols),
                  "exports are code of the module, not forwarders")
    name = pe.get_string_at_rva(directory.struct.Name).decode()
    checks.expect(name == file_name, "export directory names the module file",
                  f"{name!r} against {file_name!r}")


def check_only_allowed_imports(pe, allowed, checks):
    allowed_lower = {dll.lower() for dll in allowed}
    imported = [entry.dll.decode() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    unexpected = [dll for dll in imported if dll.lower() not in allowed_lower]
    checks.expect(not unexpected, f"imports only from {', '.join(allowed)}",
                  f"also {', '.join(unexpected)}")
    checks.expect(not hasattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT"), "no delay-loaded imports")
    print(f"      imports: {', '.join(imported)}")


def check_imports(pe, allowed, checks):
    check_only_allowed_imports(pe, allowed, checks)
    user32 = [entry for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
              if entry.dll.decode().lower() == "user32.dll"]
    names = {symbol.name for entry in user32 for symbol in entry.imports}
    checks.expect(b"LoadStringA" in names, "texts are read with USER32's LoadStringA")
    # The host library is reached by ordinal only: 12 HostPrepareMask, 14 HostComposite.
    lmo32 = [entry for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
             if entry.dll.decode().lower() == "lmo32.dll"]
    checks.expect(len(lmo32) == 1, "imports from LMO32.dll")
    symbols = [symbol for entry in lmo32 for symbol in entry.imports]
    checks.expect(sorted(symbol.ordinal for symbol in symbols if symbol.import_by_ordinal) == [12, 14]
                  and all(symbol.import_by_ordinal and symbol.name is None for symbol in symbols),
                  "LMO32.dll imported by ordinals 12 and 14 only, no names",
                  ", ".join(f"{symbol.ordinal}:{symbol.name}" for symbol in symbols))
    kernel32 = [entry for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
                if entry.dll.decode().lower() == "kernel32.dll"]
    kernel_names = {symbol.name for entry in kernel32 for symbol in entry.imports}
    for routine in (b"GlobalAlloc", b"GlobalLock", b"GlobalUnlock", b"GlobalFree"):
        checks.expect(routine in kernel_names, f"scratch memory through KERNEL32's {routine.decode()}")


def resource_types(pe):
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    return {entry.id: entry for entry in directory.entries} if directory else {}


def single_language_entries(type_entry):
    """(name id, [(language id, data entry)]) for each name under a resource type."""
    for name in type_entry.directory.entries:
        yield name, [(language.id, language) for language in name.directory.entries]


def check_resources(pe, checks):
    types = resource_types(pe)
    rt_string = pefile.RESOURCE_TYPE["RT_STRING"]
    rt_version = pefile.RESOURCE_TYPE["RT_VERSION"]
    checks.expect(set(types) == {rt_string, rt_version},
                  "resources: a string table and a version block, nothing else (no manifest)",
                  sorted(types))

    if rt_string in types:
        blocks = list(single_language_entries(types[rt_string]))
        ids = [name.id for name, _ in blocks]
        checks.expect(ids == [STRING_BLOCK], "one string block, ids 96 to 111", ids)
        for name, languages in blocks:
            checks.expect([language for language, _ in languages] == [LANGUAGE_EN_US],
                          "string block in language 0x0409", languages)
            strings = dict(getattr(name.directory, "strings", {}))
            checks.expect(strings == STRINGS, "exactly the three texts at ids 101 to 103", strings)

    if rt_version in types:
        blocks = list(single_language_entries(types[rt_version]))
        checks.expect([(name.id, [language for language, _ in languages])
                       for name, languages in blocks] == [(1, [LANGUAGE_EN_US])],
                      "version block id 1 in language 0x0409")


def check_version(pe, file_name, checks):
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    checks.expect(fixed is not None, "has a fixed version part")
    if fixed:
        values = {field: getattr(fixed[0], field) for field in FIXED_FILE_INFO}
        wrong = {field: hex(value) for field, value in values.items()
                 if value != FIXED_FILE_INFO[field]}
        checks.expect(not wrong, "fixed version part: 2.0.0.0, flags, FILEOS 0x00010001, DLL",
                      wrong)

    string_tables, translations, kinds = [], [], []
    for file_info in getattr(pe, "FileInfo", []):
        for entry in file_info:
            kinds.append(entry.Key.decode())
            string_tables.extend(getattr(entry, "StringTable", []))
            translations.extend(var.entry for var in getattr(entry, "Var", []))
    checks.expect(kinds == ["StringFileInfo", "VarFileInfo"],
                  "StringFileInfo, then VarFileInfo", kinds)
    checks.expect([table.LangID.decode() for table in string_tables] == ["040904E4"],
                  "one string table, 040904E4")
    if string_tables:
        entries = {key.decode(): value.decode() for key, value in string_tables[0].entries.items()}
        checks.expect(list(entries) == VERSION_KEYS, "version keys in their order", list(entries))
        fixed_values = {"FileDescription": "effect plug-in DLL", "FileVersion": "2.0",
                        "ProductVersion": "2.0", "OriginalFilename": file_name}
        wrong = {key: entries.get(key) for key, value in fixed_values.items()
                 if entries.get(key) != value}
        checks.expect(not wrong, "version values, OriginalFilename the module file", wrong)
        own_names = ["CompanyName", "InternalName", "ProductName"]
        checks.expect(all(entries.get(key) for key in own_names),
                      "CompanyName, InternalName, ProductName filled in")
    checks.expect(translations == [{b"Translation": "0x0409 0x04e4"}],
                  "translation 0x0409, code page 1252", translations)


def section_names(pe, data):
    """The sections' full names: a name longer than eight bytes is stored as "/offset" into the
    COFF string table, which follows the (here empty) symbol table."""
    strings_at = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols
    for section in pe.sections:
        name = section.Name.rstrip(b"\0")
        if name.startswith(b"/") and name[1:].isdigit() and pe.FILE_HEADER.PointerToSymbolTable:
            start = strings_at + int(name[1:])
            name = data[start:data.index(b"\0", start)]
        yield name.decode(errors="replace"), section


def listed_sections(objdump, path):
    listing = subprocess.run([objdump, "-h", path], check=True, capture_output=True,
                             text=True).stdout
    return {words[1] for words in map(str.split, listing.splitlines())
            if len(words) > 1 and words[0].isdigit()}


def check_stripped(pe, data, module_path, objdump, checks):
    """Shipped without its debug weight: no debug sections or symbols in the module, and a
    .gnu_debuglink (file name, padding to four bytes, CRC-32 of that file) naming the debug file
    beside it, which holds the debug information."""
    sections = dict(section_names(pe, data))
    debug = sorted(name for name in sections if name.startswith((".debug", ".stab", ".zdebug")))
    checks.expect(not debug, "no debug sections in the module", ", ".join(debug))
    checks.expect(pe.FILE_HEADER.NumberOfSymbols == 0, "no symbol table in the module",
                  pe.FILE_HEADER.NumberOfSymbols)
    link = sections.get(".gnu_debuglink")
    checks.expect(link is not None, "has a .gnu_debuglink section")
    if link is None:
        return
    content = link.get_data()[:link.Misc_VirtualSize or link.SizeOfRawData]
    end = content.find(b"\0")
    linked_name = content[:end].decode(errors="replace")
    crc_at = (end + 4) // 4 * 4
    expected_name = os.path.basename(module_path) + ".debug"
    checks.expect(linked_name == expected_name, f"debug link names {expected_name}",
                  repr(linked_name))
    debug_path = os.path.join(os.path.dirname(module_path), linked_name)
    if not os.path.isfile(debug_path):
        checks.expect(False, "the debug file lies beside the module", debug_path)
        return
    with open(debug_path, "rb") as debug_file:
        crc = zlib.crc32(debug_file.read())
    checks.expect(int.from_bytes(content[crc_at:crc_at + 4], "little") == crc,
                  "debug link's CRC-32 is the debug file's")
    checks.expect(".debug_info" in listed_sections(objdump, debug_path),
                  "the debug file holds the debug information")


def check_own_objects(objects, objdump, checks):
    """No static initialisers (.ctors, .init_array) and no thread-local data (.tls, or emulated
    TLS variables) in the project's own code: nothing of ours runs or exists per thread at load."""
    found = []
    for path in objects:
        listing = subprocess.run([objdump, "-h", "-t", path], check=True, capture_output=True,
                                 text=True).stdout
        for line in listing.splitlines():
            words = line.split()
            if len(words) > 1 and words[0].isdigit() and words[1].startswith(
                    (".ctors", ".init_array", ".tls")):
                found.append(f"{os.path.basename(path)}: section {words[1]}")
            elif words and words[-1].startswith(("__emutls_v.", "___emutls_v.")):
                found.append(f"{os.path.basename(path)}: {words[-1]}")
    checks.expect(objects and not found,
                  f"no static initialisers or thread-local data in {len(objects)} own objects",
                  "; ".join(found))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("module")
    parser.add_argument("--allowed-imports", nargs="+", required=True)
    parser.add_argument("--objects", nargs="*", default=[])
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    parser.add_argument("--frei0r", action="store_true")
    arguments = parser.parse_args()

    file_name = os.path.basename(arguments.module)
    with open(arguments.module, "rb") as module_file:
        data = module_file.read()
    pe = pefile.PE(data=data)
    checks = Checks()
    if arguments.frei0r:
        checks.expect(file_name.endswith(".dll"), "module file ends in .dll", file_name)
        check_headers(pe, checks, "IMAGE_FILE_MACHINE_AMD64")
        check_frei0r_exports(pe, file_name, checks)
        check_only_allowed_imports(pe, arguments.allowed_imports, checks)
        check_stripped(pe, data, arguments.module, arguments.objdump, checks)
        print(f"{file_name}: {checks.failures} failed")
        return 1 if checks.failures else 0
    checks.expect(file_name.endswith(".lmo"), "module file ends in .lmo", file_name)
    check_headers(pe, checks)
    check_exports(pe, file_name, checks)
    check_imports(pe, arguments.allowed_imports, checks)
    check_resources(pe, checks)
    check_version(pe, file_name, checks)
    check_stripped(pe, data, arguments.module, arguments.objdump, checks)
    if arguments.objects:
        check_own_objects(arguments.objects, arguments.objdump, checks)
    print(f"{file_name}: {checks.failures} failed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
