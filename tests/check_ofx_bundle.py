#!/usr/bin/python3
"""An OpenFX bundle as a host finds it: DiagonalStretch.ofx.bundle holding exactly its Info.plist,
its icon and a binary for each architecture asked for, each binary of its architecture's kind
and exporting only the two OpenFX routines:

  check_ofx_bundle.py BUNDLE --version V --arch ARCH... [--shipped | --build-folder]
  check_ofx_bundle.py --install BUILD --destination DIR [--cmake CMAKE] --version V --arch ARCH

--shipped (the package's and the archive's bundles): binaries carry no symbol table, debug
sections or compiler notes, and the Linux one, loaded as a host loads it, names one plug-in of
the identifier and version. --build-folder: the debug file the Windows build keeps beside its
binary is allowed there. --install: installs BUILD's component ofx with cmake into a scratch
DESTDIR and checks the bundle at DIR (the install folder, as it would be on the machine).
"""

import argparse
import ctypes
import os
import plistlib
import struct
import subprocess
import sys
import tempfile

BundleName = "DiagonalStretch.ofx.bundle"
BinaryName = "DiagonalStretch.ofx"
Identifier = "org.diagonalstretch.DiagonalStretch"
IconName = Identifier + ".png"
IconSide = 128
Exports = {"OfxGetNumberOfPlugins", "OfxGetPlugin"}


class Checks:
    def __init__(self):
        self.failures = 0

    def expect(self, condition, what, detail=""):
        print(("ok    " if condition else "FAIL  ") + what + (f": {detail}" if detail and not condition else ""))
        self.failures += not condition


def files_under(root):
    """Every file below ROOT, as a path from it with forward slashes."""
    found = set()
    for folder, _, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return found


# ---- ELF (Linux-x86-64) -------------------------------------------------------------------------
def elf_sections(data):
    """name -> (type, offset, size, link) of a 64-bit little-endian ELF file's sections, and the
    sections by index."""
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    by_index = [struct.unpack_from("<IIQQQQII", data, shoff + i * shentsize) for i in range(shnum)]
    names_at = by_index[shstrndx][4]

    def name(offset):
        return data[names_at + offset:data.index(b"\0", names_at + offset)].decode()

    return {name(s[0]): (s[1], s[4], s[5], s[6]) for s in by_index}, by_index


def elf_exports(data):
    """The names the dynamic symbol table defines for other files (not local, not undefined)."""
    sections, by_index = elf_sections(data)
    dynsym = sections.get(".dynsym")
    if not dynsym:
        return set()
    _, offset, size, link = dynsym
    strings_at = by_index[link][4]
    names = set()
    for at in range(offset, offset + size, 24):
        name, info, _, shndx = struct.unpack_from("<IBBH", data, at)
        if shndx != 0 and info >> 4 != 0:  # defined, and not STB_LOCAL
            names.add(data[strings_at + name:data.index(b"\0", strings_at + name)].decode())
    return names


class OfxPlugin(ctypes.Structure):
    _fields_ = [("pluginApi", ctypes.c_char_p), ("apiVersion", ctypes.c_int),
                ("pluginIdentifier", ctypes.c_char_p), ("pluginVersionMajor", ctypes.c_uint),
                ("pluginVersionMinor", ctypes.c_uint), ("setHost", ctypes.c_void_p),
                ("mainEntry", ctypes.c_void_p)]


def check_loads(path, version, checks):
    """dlopen()s the binary, as a Linux host does, and reads what its two routines give: the
    stripped file must still load and describe itself."""
    try:
        binary = ctypes.CDLL(os.path.abspath(path), mode=os.RTLD_NOW | os.RTLD_LOCAL)
    except OSError as error:
        checks.expect(False, "  loads with dlopen", error)
        return
    binary.OfxGetNumberOfPlugins.restype = ctypes.c_int
    binary.OfxGetPlugin.restype = ctypes.POINTER(OfxPlugin)
    binary.OfxGetPlugin.argtypes = [ctypes.c_int]
    count = binary.OfxGetNumberOfPlugins()
    plugin = binary.OfxGetPlugin(0) if count == 1 else None
    described = None
    if plugin:
        got = plugin.contents
        described = (got.pluginApi, got.pluginIdentifier,
                     f"{got.pluginVersionMajor}.{got.pluginVersionMinor}")
    wanted = (b"OfxImageEffectPluginAPI", Identifier.encode(), version)
    checks.expect(described == wanted, f"  loads and names one plug-in, {Identifier} {version}",
                  f"{count} plug-ins, {described}")


def check_elf(data, shipped, checks):
    kind = (data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1
            and struct.unpack_from("<HH", data, 16) == (3, 62))  # ET_DYN, EM_X86_64
    checks.expect(kind, "  an x86-64 ELF shared object")
    if not kind:
        return
    exported = elf_exports(data)
    checks.expect(exported == Exports, "  exports only " + ", ".join(sorted(Exports)),
                  sorted(exported))
    if shipped:
        extra = sorted(name for name in elf_sections(data)[0]
                       if name in (".symtab", ".comment") or name.startswith(".debug"))
        checks.expect(not extra, "  stripped: no symbol table, debug sections or compiler notes",
                      extra)


# ---- PE (Win64) ---------------------------------------------------------------------------------
def pe_exports(data, header, sections):
    optional = header + 24
    export_rva, = struct.unpack_from("<I", data, optional + 112)  # PE32+: data directory 0

    def offset_of(rva):
        for virtual_address, virtual_size, raw_offset in sections:
            if virtual_address <= rva < virtual_address + virtual_size:
                return rva - virtual_address + raw_offset
        raise ValueError(f"RVA {rva:#x} in no section")

    if not export_rva:
        return set()
    directory = offset_of(export_rva)
    count, _, names_rva = struct.unpack_from("<III", data, directory + 24)
    names = set()
    for i in range(count):
        name_at = offset_of(struct.unpack_from("<I", data, offset_of(names_rva) + 4 * i)[0])
        names.add(data[name_at:data.index(b"\0", name_at)].decode())
    return names


def check_pe(data, shipped, checks):
    header = 0
    if data[:2] == b"MZ" and len(data) > 0x40:
        header, = struct.unpack_from("<I", data, 0x3C)
    kind = (header and data[header:header + 4] == b"PE\0\0"
            and struct.unpack_from("<H", data, header + 4)[0] == 0x8664  # AMD64
            and struct.unpack_from("<H", data, header + 22)[0] & 0x2000  # IMAGE_FILE_DLL
            and struct.unpack_from("<H", data, header + 24)[0] == 0x20B)  # PE32+
    checks.expect(bool(kind), "  a 64-bit Windows DLL (PE32+, AMD64)")
    if not kind:
        return
    count, = struct.unpack_from("<H", data, header + 6)
    optional_size, = struct.unpack_from("<H", data, header + 20)
    table = header + 24 + optional_size
    raw = [struct.unpack_from("<8sIIII", data, table + 40 * i) for i in range(count)]
    sections = [(address, max(size, raw_size), raw_offset)
                for _, size, address, raw_size, raw_offset in raw]
    exported = pe_exports(data, header, sections)
    checks.expect(exported == Exports, "  exports only " + ", ".join(sorted(Exports)),
                  sorted(exported))
    if shipped:
        # Names longer than eight bytes are "/offset" into the string table after the symbols.
        symbols_at, symbol_count = struct.unpack_from("<II", data, header + 12)
        strings_at = symbols_at + 18 * symbol_count

        def section_name(raw_name):
            name = raw_name.rstrip(b"\0")
            if name.startswith(b"/") and name[1:].isdigit():
                at = strings_at + int(name[1:])
                name = data[at:data.index(b"\0", at)]
            return name.decode(errors="replace")

        debug = sorted(n for n in map(section_name, (r[0] for r in raw)) if n.startswith(".debug"))
        checks.expect(not debug, "  stripped: no debug sections", debug)


Kinds = {"Linux-x86-64": check_elf, "Win64": check_pe}


# ---- The bundle ---------------------------------------------------------------------------------
def check_bundle(bundle, version, arches, shipped, build_folder, checks):
    print(f"{bundle}:")
    checks.expect(os.path.basename(os.path.normpath(bundle)) == BundleName, f"named {BundleName}")
    wanted = {"Contents/Info.plist", f"Contents/Resources/{IconName}"}
    wanted |= {f"Contents/{arch}/{BinaryName}" for arch in arches}
    found = files_under(bundle)
    if build_folder:
        found -= {f"Contents/{arch}/{BinaryName}.debug" for arch in arches}
    checks.expect(found == wanted, "holds exactly " + ", ".join(sorted(wanted)), sorted(found))

    plist_path = os.path.join(bundle, "Contents", "Info.plist")
    if os.path.isfile(plist_path):
        with open(plist_path, "rb") as file:
            try:
                plist = plistlib.load(file)
            except Exception as error:  # any parse failure is the finding
                plist = {}
                checks.expect(False, "Info.plist reads as a property list", error)
        expected = {"CFBundleExecutable": BinaryName, "CFBundleIdentifier": Identifier,
                    "CFBundlePackageType": "BNDL", "CFBundleShortVersionString": version,
                    "CFBundleVersion": version}
        wrong = {key: plist.get(key) for key, value in expected.items() if plist.get(key) != value}
        checks.expect(not wrong, "Info.plist names the binary, the identifier, BNDL and version "
                      + version, wrong)
        name = plist.get("CFBundleName", "")
        checks.expect(0 < len(name) <= 16, "Info.plist has a CFBundleName of at most 16 characters",
                      repr(name))

    icon_path = os.path.join(bundle, "Contents", "Resources", IconName)
    if os.path.isfile(icon_path):
        with open(icon_path, "rb") as file:
            head = file.read(24)
        is_png = head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR"
        size = struct.unpack(">II", head[16:24]) if is_png else None
        checks.expect(is_png and size == (IconSide, IconSide),
                      f"the icon is a {IconSide}x{IconSide} PNG", size)

    for arch in arches:
        path = os.path.join(bundle, "Contents", arch, BinaryName)
        if not os.path.isfile(path):
            continue
        print(f"Contents/{arch}/{BinaryName}:")
        with open(path, "rb") as file:
            data = file.read()
        try:
            Kinds[arch](data, shipped, checks)
        except (struct.error, ValueError, IndexError) as error:  # a truncated or damaged file
            checks.expect(False, "  its headers and tables read", error)
        # Build folders' binaries are loaded by the host tests (and a sanitizer build's needs its
        # run-time loaded first).
        if shipped and arch == "Linux-x86-64" and sys.platform.startswith("linux"):
            check_loads(path, version, checks)


def installed_bundle(cmake, build, destination, scratch):
    root = os.path.join(scratch, "destdir")
    subprocess.run([cmake, "--install", build, "--component", "ofx"], check=True,
                   env=dict(os.environ, DESTDIR=root), stdout=subprocess.DEVNULL)
    return os.path.join(root + destination, BundleName)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bundle", nargs="?")
    parser.add_argument("--version", required=True)
    parser.add_argument("--arch", action="append", choices=sorted(Kinds), required=True)
    parser.add_argument("--shipped", action="store_true")
    parser.add_argument("--build-folder", action="store_true")
    parser.add_argument("--install", metavar="BUILD")
    parser.add_argument("--destination")
    parser.add_argument("--cmake", default="cmake")
    arguments = parser.parse_args()
    if bool(arguments.install) == bool(arguments.bundle) or (
            bool(arguments.install) != bool(arguments.destination)):
        parser.error("give either BUNDLE or --install BUILD with --destination DIR")

    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="ds-ofx-bundle-") as scratch:
        bundle = arguments.bundle
        if arguments.install:
            bundle = installed_bundle(arguments.cmake, arguments.install, arguments.destination,
                                      scratch)
        check_bundle(bundle, arguments.version, arguments.arch, arguments.shipped,
                     arguments.build_folder, checks)
    print(f"{BundleName}: {checks.failures} failed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
