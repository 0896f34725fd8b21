#!/usr/bin/python3
"""The files of the unpacked diagonal-stretch-ofx package, exactly, and its bundle as a host finds
it (tests/check_ofx_bundle.py: Info.plist, icon, the Linux binary stripped and exporting only
the two OpenFX routines):

  check_ofx_package.py ROOT --version V
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_ofx_bundle  # noqa: E402 (beside this folder)

Bundle = "usr/OFX/Plugins/" + check_ofx_bundle.BundleName
Files = {
    f"{Bundle}/Contents/Info.plist",
    f"{Bundle}/Contents/Linux-x86-64/{check_ofx_bundle.BinaryName}",
    f"{Bundle}/Contents/Resources/{check_ofx_bundle.IconName}",
    "usr/share/doc/diagonal-stretch-ofx/copyright",
    "usr/share/doc/diagonal-stretch-ofx/changelog.gz",
    "usr/share/lintian/overrides/diagonal-stretch-ofx",
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root")
    parser.add_argument("--version", required=True)
    arguments = parser.parse_args()

    checks = check_ofx_bundle.Checks()
    found = check_ofx_bundle.files_under(arguments.root)
    checks.expect(found == Files, "the package holds exactly " + ", ".join(sorted(Files)),
                  sorted(found))
    check_ofx_bundle.check_bundle(os.path.join(arguments.root, Bundle), arguments.version,
                                  ["Linux-x86-64"], True, False, checks)
    print(f"diagonal-stretch-ofx: {checks.failures} failed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
