#!/usr/bin/python3
"""The files of the unpacked diagonal-stretch-obs package, exactly, and its module stripped,
exporting only what OBS looks up in a module:

  check_obs_package.py ROOT
"""

import os
import subprocess
import sys

Module = "diagonal-stretch-obs"
Binary = f"usr/lib/x86_64-linux-gnu/obs-plugins/{Module}.so"
Files = {
    Binary,
    f"usr/share/obs/obs-plugins/{Module}/diagonal_stretch.effect",
    f"usr/share/obs/obs-plugins/{Module}/locale/en-US.ini",
    f"usr/share/doc/{Module}/copyright",
    f"usr/share/doc/{Module}/changelog.gz",
}
Exports = {
    "obs_module_set_pointer", "obs_module_ver", "obs_module_load", "obs_module_name",
    "obs_module_description", "obs_module_set_locale", "obs_module_free_locale",
    "obs_module_get_string",
}


def main():
    root = sys.argv[1]
    failures = []
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    if found != Files:
        failures.append(f"files: {sorted(found)}, not {sorted(Files)}")
    binary = os.path.join(root, Binary)
    if os.path.exists(binary):
        symbols = subprocess.run(["nm", "-D", "--defined-only", binary], check=True,
                                 capture_output=True, text=True).stdout.split("\n")
        exported = {line.split()[-1] for line in symbols if line.strip()}
        if exported != Exports:
            failures.append(f"exports {sorted(exported)}, not {sorted(Exports)}")
        sections = subprocess.run(["objdump", "-h", binary], check=True, capture_output=True,
                                  text=True).stdout
        for section in (".symtab", ".debug_info", ".comment"):
            if f" {section} " in sections:
                failures.append(f"the module keeps {section}")
    for failure in failures:
        print(failure)
    print(f"{Module}: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
