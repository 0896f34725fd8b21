#!/usr/bin/python3
"""Checks that every time a release file holds is one given time, as a user's tools read it:

  check_release_time.py SECONDS FILE...

- a .deb: its ar members' times, and those of every member of its control and data parts
  (dpkg-deb --ctrl-tarfile and --fsys-tarfile, as dpkg reads them);
- a .tar.gz: its entries' times and its gzip header's.
"""

import subprocess
import sys
import tarfile


def ar_times(path):
    """name -> time of each member of an ar archive (60-byte headers, data padded to even)."""
    times = {}
    with open(path, "rb") as archive:
        if archive.read(8) != b"!<arch>\n":
            raise ValueError(f"{path} is no ar archive")
        while header := archive.read(60):
            name, mtime, size = header[:16], header[16:28], int(header[48:58])
            times[name.decode().strip().rstrip("/")] = int(mtime)
            archive.seek(size + size % 2, 1)
    return times


def tar_times(stream):
    with tarfile.open(fileobj=stream, mode="r|*") as archive:
        return {member.name: int(member.mtime) for member in archive}


def deb_times(path):
    times = {f"ar member {name}": stamp for name, stamp in ar_times(path).items()}
    for part in ("--ctrl-tarfile", "--fsys-tarfile"):
        with subprocess.Popen(["dpkg-deb", part, path], stdout=subprocess.PIPE) as dpkg:
            times.update({f"{part[2:6]} {name}": stamp
                          for name, stamp in tar_times(dpkg.stdout).items()})
        if dpkg.returncode:
            raise ValueError(f"dpkg-deb {part} {path} failed ({dpkg.returncode})")
    return times


def tarball_times(path):
    with open(path, "rb") as file:
        header = file.read(8)
        file.seek(0)
        times = {"gzip header": int.from_bytes(header[4:8], "little")}
        times.update(tar_times(file))
    return times


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    expected, paths = int(sys.argv[1]), sys.argv[2:]
    wrong = 0
    for path in paths:
        if path.endswith(".deb"):
            times = deb_times(path)
        elif path.endswith(".tar.gz"):
            times = tarball_times(path)
        else:
            print(f"{path}: not a .deb or .tar.gz", file=sys.stderr)
            return 2
        others = {name: stamp for name, stamp in times.items() if stamp != expected}
        for name, stamp in sorted(others.items())[:5]:
            print(f"{path}: {name} has the time {stamp}, not {expected}")
        print(f"{path}: {len(times) - len(others)} of {len(times)} times are {expected}")
        wrong += bool(others) or not times
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
