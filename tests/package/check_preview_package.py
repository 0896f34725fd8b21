#!/usr/bin/python3
"""The unpacked diagonal-stretch-preview package as a user gets it: its files, exactly; its
manual page, rendered by man, made from the packaged tool's own --help and dated by the
changelog, not by the day or the machine of the build; its Depends, naming the package of every
library the tool loads; and the tool run from the package:

  check_preview_package.py ROOT --deb-folder FOLDER --changelog CHANGELOG --version V

FOLDER holds the .deb that ROOT was unpacked from (unpack_package.cmake).
"""

import argparse
import email.utils
import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_ofx_bundle  # noqa: E402 (beside this folder)

Tool = "usr/bin/diagonal-stretch-preview"
Manual = "usr/share/man/man1/diagonal-stretch-preview.1.gz"
Files = {Tool, Manual, "usr/share/doc/diagonal-stretch-preview/copyright",
         "usr/share/doc/diagonal-stretch-preview/changelog.gz"}


def run(arguments, **options):
    return subprocess.run(arguments, capture_output=True, text=True, **options)


def check_manual(root, changelog, checks):
    page = os.path.join(root, Manual)
    with open(page, "rb") as file:
        header = file.read(8)
    # gzip -n: no flags (FNAME is 08) and no time in bytes 3..7.
    checks.expect(header[:3] == b"\x1f\x8b\x08" and header[3:8] == bytes(5),
                  "the manual page is gzip'd without a name or time", header.hex())
    # C: plain ASCII, so the options read as typed; wide, so fewer of them are broken.
    rendered = run(["man", "-l", page], env=dict(os.environ, LC_ALL="C", MANWIDTH="200"))
    checks.expect(rendered.returncode == 0 and rendered.stdout.strip(), "man -l renders it",
                  rendered.stderr)
    text = re.sub(r"-\n\s+", "-", rendered.stdout)
    checks.expect(re.search(r"^NAME\n\s+diagonal-stretch-preview - \S", text, re.M),
                  "its NAME says what the tool does", text[:300])
    help_text = run([os.path.join(root, Tool), "--help"]).stdout
    options = sorted(set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", help_text)))
    missing = [option for option in options if option not in text]
    checks.expect(options and not missing, "it lists every option of the tool's --help", missing)
    figures = re.findall(r"\b\d+ here\b", text)
    checks.expect(not figures, "it names no figure of the machine it was built on", figures)
    with open(changelog, encoding="utf-8") as file:
        trailer = next(line for line in file if line.startswith(" -- "))
    dated = email.utils.parsedate_to_datetime(trailer.split(">  ", 1)[1].strip())
    month = dated.strftime("%B %Y")
    footer = text.rstrip().splitlines()[-1]
    checks.expect(month in footer, f"it is dated {month}, as the changelog", footer)


def check_depends(root, deb, checks):
    depends = run(["dpkg-deb", "--field", deb, "Depends"]).stdout
    named = {part.strip().split(" ")[0]: part.strip() for part in depends.split(",")}
    tool = os.path.join(root, Tool)
    # The libraries the tool names itself (the others come with those), where the loader finds
    # them.
    needed = re.findall(r"\(NEEDED\).*\[(.+)\]", run(["readelf", "-d", tool]).stdout)
    listed = run(["ldd", tool]).stdout
    found = dict(re.findall(r"^\s*(\S+) => (/\S+)", listed, re.M))
    # The dynamic loader is listed by its path alone.
    found.update((os.path.basename(path), path)
                 for path in re.findall(r"^\s*(/\S+) \(", listed, re.M))
    checks.expect(needed and all(name in found for name in needed),
                  "the loader finds every library the tool names", needed)
    unlisted = []
    for name in needed:
        path = found.get(name, name)
        owner = run(["dpkg", "-S", path])
        if owner.returncode != 0:
            owner = run(["dpkg", "-S", os.path.realpath(path)])
        package = owner.stdout.split(":", 1)[0]
        if package not in named or "(>=" not in named[package]:
            unlisted.append(f"{name} ({package or 'no package'})")
    checks.expect(not unlisted, "Depends names, with its version, the package of every library "
                  "the tool names", unlisted)


def check_runs(root, version, checks):
    tool = os.path.join(root, Tool)
    shown = run([tool, "--version"])
    checks.expect(shown.stdout.strip() == f"diagonal-stretch-preview {version}",
                  "the packaged tool tells its version", shown.stdout + shown.stderr)
    with tempfile.TemporaryDirectory(prefix="ds-preview-package-") as scratch:
        sheet = run([tool, "--size", "48x36", "--threads", "2", "-o", scratch])
        written = os.path.join(scratch, "contact-sheet.png")
        png = open(written, "rb").read(8) if os.path.exists(written) else b""
        checks.expect(sheet.returncode == 0 and png == b"\x89PNG\r\n\x1a\n",
                      "the packaged tool draws a contact sheet", sheet.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root")
    parser.add_argument("--deb-folder", required=True)
    parser.add_argument("--changelog", required=True)
    parser.add_argument("--version", required=True)
    arguments = parser.parse_args()

    checks = check_ofx_bundle.Checks()
    found = check_ofx_bundle.files_under(arguments.root)
    checks.expect(found == Files, "the package holds exactly " + ", ".join(sorted(Files)),
                  sorted(found))
    if Manual in found:
        check_manual(arguments.root, arguments.changelog, checks)
    if Tool in found:
        debs = glob.glob(os.path.join(arguments.deb_folder, "*.deb"))
        checks.expect(len(debs) == 1, "one .deb beside the unpacked files", debs)
        if len(debs) == 1:
            check_depends(arguments.root, debs[0], checks)
        check_runs(arguments.root, arguments.version, checks)
    print(f"diagonal-stretch-preview: {checks.failures} failed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
