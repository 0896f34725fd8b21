#!/usr/bin/python3
"""A release archive as a user gets it: unpacked into a scratch folder, its layout, its entries'
times, owners and modes, the SHA256SUMS beside it, and the same bytes when it is made again.
With --melt (the Linux archive), Debian's melt then draws the transition from the unpacked
plug-in through FREI0R_PATH, as a user of the archive runs it. With --ofx-bundle VERSION (the
OpenFX archive), the unpacked DiagonalStretch.ofx.bundle is also checked as a host finds it, with
both binaries of their kinds (check_ofx_bundle.py). With --folders TABLE, every entry must lie
where the host reads its kind of file, once the archive is unpacked where its users unpack it
(the table's entry for the end of the archive's name, tests/release_archive_folders.json):

  check_release_archive.py ARCHIVE --tool release_archive.py --source-dir DIR [--melt]
                           [--ofx-bundle VERSION] [--folders TABLE] NAME=FILE...

NAME=FILE are the entries the archive must hold, exactly, with FILE's bytes.
"""

import argparse
import calendar
import fnmatch
import hashlib
import json
import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_ofx_bundle  # noqa: E402 (beside this file)


def unpack(archive, folder):
    """Unpacks with the system's own tools, as a user would, and lists what the archive holds:
    name -> (is folder, mode, time, owner)."""
    members = {}
    if archive.endswith(".zip"):
        subprocess.run(["unzip", "-q", archive, "-d", folder], check=True)
        with zipfile.ZipFile(archive) as opened:
            for info in opened.infolist():
                members[info.filename.rstrip("/")] = (info.is_dir(), info.external_attr >> 16 & 0o7777,
                                                      info.date_time, None)
    else:
        subprocess.run(["tar", "-xzf", archive, "-C", folder], check=True)
        with tarfile.open(archive) as opened:
            for info in opened.getmembers():
                members[info.name] = (info.isdir(), info.mode, info.mtime,
                                      (info.uid, info.gid, info.uname, info.gname))
    return members


def check_layout(archive, entries, folder, checks):
    members = unpack(archive, folder)
    files = {name for name, (is_folder, *_) in members.items() if not is_folder}
    checks.expect(files == set(entries), "holds exactly " + ", ".join(sorted(entries)),
                  f"holds {sorted(files)}")
    for name, path in entries.items():
        unpacked = os.path.join(folder, name)
        if not os.path.isfile(unpacked):
            continue
        with open(unpacked, "rb") as got, open(path, "rb") as wanted:
            checks.expect(got.read() == wanted.read(), f"{name} is {os.path.basename(path)}")
    times = {stamp for *_, stamp, _ in members.values()}
    checks.expect(len(times) == 1, "one time on every entry", sorted(map(str, times)))
    modes = {name: mode for name, (is_folder, mode, *_) in members.items()
             if mode != (0o755 if is_folder else 0o644)}
    checks.expect(not modes, "modes 0755 for folders, 0644 for files", modes)
    owners = {owner for *_, owner in members.values()}
    checks.expect(owners in ({None}, {(0, 0, "", "")}), "no owner of the machine that made it",
                  owners)
    # Every folder is an entry of its own, so that unpacking tools make it with its mode.
    folders = {name.rsplit("/", 1)[0] for name in files if "/" in name}
    checks.expect(all(members.get(f, (False,))[0] for f in folders), "its folders are entries")


def check_folders(archive, entries, table, checks):
    with open(table, encoding="utf-8") as file:
        layouts = json.load(file)
    ending = next((key for key in layouts if key != "about" and archive.endswith(key)), None)
    checks.expect(ending, f"{table} names the folders of {os.path.basename(archive)}")
    if not ending:
        return
    kinds = layouts[ending]["kinds"]
    for name in sorted(entries):
        folder, base = os.path.split(name)
        kind = next((kind for kind in kinds
                     if any(fnmatch.fnmatchcase(base, pattern) for pattern in kind["names"])), None)
        if kind is None:
            checks.expect(False, f"{name} is of a kind the table knows")
            continue
        checks.expect(folder in kind["folders"],
                      f"{name} ({kind['kind']}) lies in a folder of its kind",
                      f"in {folder or 'the top folder'}, not in "
                      + " or ".join(f or "the top folder" for f in kind["folders"]))


def check_sums(archive, checks):
    folder, name = os.path.split(archive)
    with open(archive, "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()
    with open(os.path.join(folder, "SHA256SUMS"), encoding="ascii") as sums:
        lines = sums.read().splitlines()
    checks.expect(f"{digest}  {name}" in lines, "SHA256SUMS lists its sum", lines)
    verify = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=folder, capture_output=True,
                            text=True)
    checks.expect(verify.returncode == 0, "sha256sum -c SHA256SUMS passes", verify.stdout)


def archive_time(archive):
    """The time of the archive's first entry, in seconds since 1970."""
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as opened:
            return calendar.timegm(opened.infolist()[0].date_time + (0, 0, 0))
    with tarfile.open(archive) as opened:
        return int(opened.getmembers()[0].mtime)


def check_made_again(archive, entries, tool, source_dir, scratch, checks):
    # At the archive's own time: a commit made since the build moves the last commit's time,
    # which is no fault of the archive.
    again = os.path.join(scratch, "again", os.path.basename(archive))
    environment = dict(os.environ, SOURCE_DATE_EPOCH=str(archive_time(archive)))
    subprocess.run([sys.executable, tool, again, "--source-dir", source_dir]
                   + [f"{name}={path}" for name, path in entries.items()], check=True,
                   env=environment)
    with open(archive, "rb") as first, open(again, "rb") as second:
        checks.expect(first.read() == second.read(), "made again, the same bytes")


def check_in_melt(folder, scratch, source_dir, checks):
    """Four frames from a flat orange picture to a flat blue one, the bottom-right corner."""
    width, height, frames = 64, 48, 5
    orange, blue = bytes([0xFF, 0x80, 0x00, 0xFF]), bytes([0x20, 0x40, 0xC0, 0xFF])
    # The profile the demo, the benchmarks and the other tests render with.
    profile = os.path.join(scratch, "profile")
    with open(profile, "w", encoding="ascii") as file:
        subprocess.run([os.path.join(source_dir, "scripts", "mlt-profile"), str(width),
                        str(height), "release archive"], stdout=file, check=True)
    output = os.path.join(scratch, "frames.rgba")
    last = str(frames - 1)
    environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    environment["FREI0R_PATH"] = os.path.join(folder, "lib", "frei0r-1")
    melt = subprocess.run(
        ["melt", "-silent", "-profile", profile, "color:0xff8000ff", f"out={last}", "-track",
         "color:0x2040c0ff", f"out={last}", "-transition", "frei0r.diagonal_stretch", "in=0",
         f"out={last}", "a_track=0", "b_track=1", "progress=0=0;-1=1", "corner=bottom-right",
         "-consumer", f"avformat:{output}", "f=rawvideo", "pix_fmt=rgba"],
        env=environment, cwd=scratch, capture_output=True, text=True)
    checks.expect(melt.returncode == 0, "melt renders with FREI0R_PATH on the unpacked plug-in",
                  melt.stderr)
    data = open(output, "rb").read() if os.path.exists(output) else b""
    frame_bytes = width * height * 4
    checks.expect(len(data) == frame_bytes * frames, f"melt wrote {frames} frames", len(data))
    if len(data) != frame_bytes * frames:
        return
    pixels = [[data[f * frame_bytes + i:f * frame_bytes + i + 4] for i in range(0, frame_bytes, 4)]
              for f in range(frames)]
    checks.expect(all(p == orange for p in pixels[0]), "the first frame is the outgoing picture")
    checks.expect(all(p == blue for p in pixels[-1]), "the last frame is the incoming picture")
    middle = pixels[frames // 2]
    checks.expect(all(p in (orange, blue) for p in middle) and orange in middle and blue in middle
                  and middle[-1] == blue and middle[0] == orange,
                  "the middle frame: the incoming picture grows out of the bottom right")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("archive")
    parser.add_argument("--tool", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--melt", action="store_true")
    parser.add_argument("--ofx-bundle", metavar="VERSION")
    parser.add_argument("--folders", metavar="TABLE")
    parser.add_argument("entries", nargs="+", metavar="NAME=FILE")
    arguments = parser.parse_args()
    entries = dict(entry.split("=", 1) for entry in arguments.entries)

    checks = check_ofx_bundle.Checks()
    with tempfile.TemporaryDirectory(prefix="ds-release-") as scratch:
        unpacked = os.path.join(scratch, "unpacked")
        os.makedirs(unpacked)
        if arguments.melt:
            unpack(arguments.archive, unpacked)
            check_in_melt(unpacked, scratch, arguments.source_dir, checks)
        else:
            check_layout(arguments.archive, entries, unpacked, checks)
            if arguments.folders:
                check_folders(arguments.archive, entries, arguments.folders, checks)
            if arguments.ofx_bundle:
                check_ofx_bundle.check_bundle(
                    os.path.join(unpacked, check_ofx_bundle.BundleName), arguments.ofx_bundle,
                    sorted(check_ofx_bundle.Kinds), True, False, checks)
            check_sums(arguments.archive, checks)
            check_made_again(arguments.archive, entries, arguments.tool, arguments.source_dir,
                             scratch, checks)
    print(f"{os.path.basename(arguments.archive)}: {checks.failures} failed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
