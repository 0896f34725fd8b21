#!/usr/bin/python3
"""`cmake --install` of the build folder into a scratch DESTDIR with the prefix /usr, against the
unpacked .debs: the same files in the same places, less Debian's own (the copyright file, the
changelog and lintian's overrides), which only the packages carry:

  check_plain_install.py BUILD --cmake CMAKE --packages SCRATCH NAME...

SCRATCH/NAME/root is the package NAME unpacked (unpack_package.cmake).
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_ofx_bundle  # noqa: E402 (beside this folder)


def debian_files(package):
    return {f"usr/share/doc/{package}/copyright", f"usr/share/doc/{package}/changelog.gz",
            f"usr/share/lintian/overrides/{package}"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--packages", required=True)
    parser.add_argument("names", nargs="+", metavar="NAME")
    arguments = parser.parse_args()

    checks = check_ofx_bundle.Checks()
    packaged, debian = set(), set()
    for name in arguments.names:
        packaged |= check_ofx_bundle.files_under(os.path.join(arguments.packages, name, "root"))
        debian |= debian_files(name)
    checks.expect(packaged & debian, "the packages carry Debian's files")
    with tempfile.TemporaryDirectory(prefix="ds-install-") as destination:
        install = subprocess.run(
            [arguments.cmake, "--install", arguments.build, "--prefix", "/usr"],
            env=dict(os.environ, DESTDIR=destination), capture_output=True, text=True)
        checks.expect(install.returncode == 0, "cmake --install succeeds", install.stderr)
        installed = check_ofx_bundle.files_under(destination)
    checks.expect(not installed & debian, "cmake --install puts none of Debian's files",
                  sorted(installed & debian))
    checks.expect(installed == packaged - debian,
                  "cmake --install puts every other packaged file, and nothing else",
                  f"only installed {sorted(installed - packaged)}, "
                  f"only packaged {sorted(packaged - debian - installed)}")
    print(f"cmake --install: {checks.failures} failed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
