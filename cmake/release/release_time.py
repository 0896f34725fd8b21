#!/usr/bin/python3
"""Prints the time of a release: its archives' entries and its Debian packages' members.

One time on everything, so that the same sources give the same bytes:

  release_time.py --source-dir DIR     prints it, in seconds since 1970

taken from, in this order:
- SOURCE_DATE_EPOCH, if it is set (non-negative integer seconds; at most 4294967295, what a gzip
  header holds);
- the last commit's time, if DIR is the top of a git checkout and git runs;
- the newest modification time among DIR's source files: every regular file but hidden ones,
  those in build folders (build/, any folder with a CMakeCache.txt), out/, Python's caches and
  libFuzzer's logs (what .gitignore leaves out). An exported tree (`git archive`, a release
  tarball) holds the commit's time on every file, so it gives what the checkout gives.
Where the time came from is said in one line on standard error.
"""

import argparse
import fnmatch
import os
import stat
import subprocess
import sys
import time

# The gzip header's time field has 32 bits; zip entries reach further, to 2107.
LATEST_TIME = 2**32 - 1
# Made by building, demonstrating or testing, never part of the sources.
IGNORED_TOP_FOLDERS = {"build", "out"}
IGNORED_FOLDERS = {"__pycache__"}
IGNORED_FILES = ("fuzz-*.log",)


class ReleaseTimeError(Exception):
    pass


def from_environment():
    value = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not value:
        return None
    # Only plain digits: int() would also take "+5", " 5" or "1_000".
    if not value.isascii() or not value.isdigit() or int(value) > LATEST_TIME:
        raise ReleaseTimeError(
            f"SOURCE_DATE_EPOCH={value!r} is not a time: it must be non-negative integer seconds "
            f"since 1970, at most {LATEST_TIME}")
    return int(value)


def from_git(source_dir):
    """The last commit's time, or None where DIR is no checkout's top (an exported tree, even one
    unpacked inside another checkout) or git is missing."""
    def git(*arguments):
        return subprocess.run(["git", "-C", source_dir, *arguments], capture_output=True,
                              text=True, check=False)
    try:
        top = git("rev-parse", "--show-toplevel")
    except FileNotFoundError:
        return None
    if top.returncode != 0 or os.path.realpath(top.stdout.strip()) != os.path.realpath(source_dir):
        return None
    commit = git("log", "-1", "--format=%ct")
    if commit.returncode != 0 or not commit.stdout.strip().isdigit():
        return None  # a checkout without a commit yet
    return int(commit.stdout)


def newest_source_file(source_dir):
    """(time, path inside DIR) of the newest source file; the first path in name order wins a
    tie, so that the line said is the same each time."""
    newest = None
    for folder, folders, files in os.walk(source_dir):
        if "CMakeCache.txt" in files:
            folders[:] = []
            continue
        top = folder == source_dir
        folders[:] = [name for name in folders if not name.startswith(".")
                      and name not in IGNORED_FOLDERS
                      and not (top and name in IGNORED_TOP_FOLDERS)]
        for name in files:
            if name.startswith(".") or any(fnmatch.fnmatch(name, p) for p in IGNORED_FILES):
                continue
            path = os.path.join(folder, name)
            status = os.lstat(path)
            if not stat.S_ISREG(status.st_mode):
                continue
            candidate = (-(status.st_mtime_ns // 10**9), os.path.relpath(path, source_dir))
            newest = min(newest, candidate) if newest else candidate
    if newest is None:
        raise ReleaseTimeError(f"no source files in {source_dir} to take the release time from")
    return -newest[0], newest[1]


def release_time(source_dir):
    """The time and where it came from, said on standard error."""
    stamp, origin = from_environment(), "SOURCE_DATE_EPOCH"
    if stamp is None:
        stamp, origin = from_git(source_dir), "the last commit"
    if stamp is None:
        stamp, path = newest_source_file(source_dir)
        origin = f"the newest source file, {path} (not a git checkout, or no git)"
    shown = time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(stamp))
    print(f"release time {stamp} ({shown}) from {origin}", file=sys.stderr)
    return stamp


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True)
    arguments = parser.parse_args()
    try:
        print(release_time(arguments.source_dir))
    except ReleaseTimeError as error:
        parser.exit(1, f"{parser.prog}: {error}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
