#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares the shipped files of two build folders made from the same sources.

    compare_builds.py FOLDER_A FOLDER_B FILE...

Each FILE (a path inside the folders) must be the same bytes in both. For each it prints its
SHA-256 and, where it has a .gnu_debuglink (the stripped Windows modules), the debug file's
CRC-32. On a difference it prints how many bytes differ and the path-like strings found
in only one of the two, which is where a build folder's or a checkout's path usually shows.
"""
import hashlib
import re
import sys
from pathlib import Path


def debug_link(name, data):
    """The CRC-32 that a stripped module's .gnu_debuglink gives for NAME.debug, or None.

    The section holds the debug file's name, zero bytes up to a multiple of four and the CRC; it
    starts at a file offset that is a multiple of four, so the name's own offset finds the CRC.
    """
    link = Path(name).name.encode() + b".debug\0"
    at = data.rfind(link)
    if at < 0 or at % 4:
        return None
    crc_at = at + (len(link) + 3) // 4 * 4
    return int.from_bytes(data[crc_at:crc_at + 4], "little")


def path_strings(data):
    return set(re.findall(rb"[\x21-\x7e]*/[\x21-\x7e]{3,}", data))


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    first, second, names = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3:]
    differing = []
    for name in names:
        a, b = (first / name).read_bytes(), (second / name).read_bytes()
        link = debug_link(name, a)
        shown = f"{name}: sha256 {hashlib.sha256(a).hexdigest()[:16]}"
        if link is not None:
            shown += f", debug link CRC-32 {link:08x}"
        if a == b:
            print(f"{shown}, the same in both")
            continue
        differing.append(name)
        count = sum(x != y for x, y in zip(a, b)) + abs(len(a) - len(b))
        print(f"{name}: DIFFERS in {count} bytes ({len(a)} and {len(b)} bytes long)")
        other = debug_link(name, b)
        if link != other:
            print(f"  debug link CRC-32s: {link:08x} and {other:08x}")
        only_a, only_b = path_strings(a) - path_strings(b), path_strings(b) - path_strings(a)
        for folder, only in ((first, only_a), (second, only_b)):
            for text in sorted(only)[:5]:
                print(f"  only in {folder}: {text.decode(errors='replace')}")
    sys.stdout.flush()
    if differing:
        print(f"not reproducible: {', '.join(differing)} depend on where they are built",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
