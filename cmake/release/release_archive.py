#!/usr/bin/python3
"""Writes one release archive of the frei0r transition, byte for byte the same from the same files
and commit, and the SHA256SUMS beside it:

  release_archive.py OUTPUT --source-dir DIR NAME=FILE...

OUTPUT ends in .zip (the Windows archive) or .tar.gz (the Linux one); each NAME=FILE puts FILE in
the archive as NAME. Every entry gets the same time, release_time.py's for --source-dir
(SOURCE_DATE_EPOCH, else the last commit's, else the newest source file's), and so does the gzip
header; entries are in name order, owned by root (0:0) in the tarball, with modes 0644 (0755 for
folders), and nothing of the machine that made them (user names, build paths, gzip's file
name). SHA256SUMS, in the form `sha256sum -c` reads, then lists every release archive in
OUTPUT's folder.
"""

import argparse
import gzip
import hashlib
import io
import os
import sys
import tarfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_time import ReleaseTimeError, release_time  # noqa: E402 (beside this file)

# The earliest time a zip entry can hold.
ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC
ARCHIVE_ENDINGS = (".zip", ".tar.gz")


def folders_of(names):
    """Every folder above the files, so that unpacking tools make them with our modes."""
    folders = set()
    for name in names:
        parts = name.split("/")[:-1]
        for depth in range(1, len(parts) + 1):
            folders.add("/".join(parts[:depth]) + "/")
    return folders


def write_zip(output, entries, stamp):
    date_time = time.gmtime(max(stamp, ZIP_EPOCH))[:6]
    with zipfile.ZipFile(output, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name in sorted(folders_of(entries) | set(entries)):
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3  # Unix, so that the modes below are read
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(entries[name], "rb") as source:
                    archive.writestr(info, source.read())


def write_tarball(output, entries, stamp):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name in sorted(folders_of(entries) | set(entries)):
            info = tarfile.TarInfo(name.rstrip("/"))
            info.mtime = stamp
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if name.endswith("/"):
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                archive.addfile(info)
            else:
                with open(entries[name], "rb") as source:
                    data = source.read()
                info.size = len(data)
                info.mode = 0o644
                archive.addfile(info, io.BytesIO(data))
    with open(output, "wb") as file:
        # No file name and a fixed time in the gzip header.
        with gzip.GzipFile(filename="", mode="wb", fileobj=file, mtime=stamp,
                           compresslevel=9) as compressed:
            compressed.write(buffer.getvalue())


def write_sums(folder):
    archives = sorted(name for name in os.listdir(folder)
                      if name.startswith("diagonal-stretch-") and name.endswith(ARCHIVE_ENDINGS))
    lines = []
    for name in archives:
        with open(os.path.join(folder, name), "rb") as archive:
            lines.append(f"{hashlib.sha256(archive.read()).hexdigest()}  {name}\n")
    with open(os.path.join(folder, "SHA256SUMS"), "w", encoding="ascii") as sums:
        sums.writelines(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("entries", nargs="+", metavar="NAME=FILE")
    arguments = parser.parse_args()

    entries = {}
    for entry in arguments.entries:
        name, separator, path = entry.partition("=")
        if not separator or not name or name.startswith("/") or ".." in name.split("/"):
            parser.error(f"not NAME=FILE with a relative NAME: {entry}")
        entries[name] = path
    try:
        stamp = release_time(arguments.source_dir)
    except ReleaseTimeError as error:
        parser.exit(1, f"{parser.prog}: {error}\n")
    folder = os.path.dirname(os.path.abspath(arguments.output))
    os.makedirs(folder, exist_ok=True)
    if arguments.output.endswith(".zip"):
        write_zip(arguments.output, entries, stamp)
    elif arguments.output.endswith(".tar.gz"):
        write_tarball(arguments.output, entries, stamp)
    else:
        parser.error("OUTPUT ends in .zip or .tar.gz")
    write_sums(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
