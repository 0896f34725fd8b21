#!/usr/bin/python3
"""scripts/release as a releaser runs it, from a folder of their own with a relative OUT, on a
copy of CHECKOUT's tracked files (with any changes not yet committed) in a scratch folder:

  check_release_script.py CHECKOUT

- The copy as a release tarball is (no git checkout): released, every entry with the time of the
  newest source file.
- The copy made a git checkout: refused, in one line and before anything is built, for a changed
  or deleted tracked file and for a SOURCE_DATE_EPOCH that is not non-negative integer seconds,
  the archives already in OUT kept as they were (an untracked file is no refusal); released, with
  the commit's time, replacing the old set; released again with --allow-dirty over a change that
  no archive holds, the same bytes.
"""

import calendar
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_ofx_bundle  # noqa: E402 (beside this file; its Checks)

DAY = 86400
# The OBS module's archive ends as the frei0r one does, and more: each name is taken by its
# longest ending.
ARCHIVE_ENDINGS = ("-linux-x86_64.tar.gz", "-obs-linux-x86_64.tar.gz", "-windows-x64.zip",
                   "-ofx.zip")


def ending_of(name):
    return max((ending for ending in ARCHIVE_ENDINGS if name.endswith(ending)), key=len)


def git(*arguments, cwd, **options):
    return subprocess.run(["git", *arguments], cwd=cwd, check=True, capture_output=True,
                          text=True, **options).stdout.strip()


def export(checkout, tree):
    """CHECKOUT's tracked files as `git archive` gives them; returns the commit's time."""
    commit = git("stash", "create", cwd=checkout) or "HEAD"
    os.makedirs(tree)
    archive = subprocess.run(["git", "archive", commit], cwd=checkout, check=True,
                             capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", tree], input=archive, check=True)
    return int(git("log", "-1", "--format=%ct", commit, cwd=checkout))


def release(tree, caller, *arguments, environment=None):
    """scripts/release run from CALLER; the machine's SOURCE_DATE_EPOCH is not the test's."""
    env = {key: value for key, value in os.environ.items() if key != "SOURCE_DATE_EPOCH"}
    env.update(environment or {})
    return subprocess.run([os.path.join(tree, "scripts", "release"), *arguments], cwd=caller,
                          env=env, capture_output=True, text=True)


def snapshot(folder):
    """name -> bytes of every entry of FOLDER, hidden ones too (a folder as None)."""
    if not os.path.isdir(folder):
        return {}
    result = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as file:
                result[name] = file.read()
        else:
            result[name] = None
    return result


def entry_times(path, stamp):
    """The times of PATH's entries, and the one they must all be: a zip holds even seconds."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            return ({calendar.timegm(info.date_time + (0, 0, 0)) for info in archive.infolist()},
                    stamp // 2 * 2)
    with tarfile.open(path) as archive:
        return {int(member.mtime) for member in archive}, stamp


def check_released(run, out, stamp, what, checks):
    checks.expect(run.returncode == 0, f"{what}: released", run.stderr[-3000:])
    names = sorted(name for name in snapshot(out) if name.endswith(ARCHIVE_ENDINGS))
    checks.expect(sorted(ending_of(name) for name in names) == sorted(ARCHIVE_ENDINGS),
                  f"{what}: the four archives in OUT, where the caller stands", names)
    if not names:
        return
    verify = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=out, capture_output=True,
                            text=True)
    checks.expect(verify.returncode == 0, f"{what}: sha256sum -c SHA256SUMS passes",
                  verify.stdout + verify.stderr)
    times = {name: entry_times(os.path.join(out, name), stamp) for name in names}
    checks.expect(all(found == {wanted} for found, wanted in times.values()),
                  f"{what}: every entry has the time {stamp}", times)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    checkout = os.path.abspath(sys.argv[1])
    checks = check_ofx_bundle.Checks()
    scratch = tempfile.mkdtemp(prefix="ds-release-script-")
    tree, caller = os.path.join(scratch, "diagonal-stretch"), os.path.join(scratch, "caller")
    out = os.path.join(caller, "out")
    os.makedirs(caller)

    newest = export(checkout, tree) + DAY
    os.utime(os.path.join(tree, "LICENSE"), (newest, newest))
    check_released(release(tree, caller, "out"), out, newest, "a tree without git", checks)
    checks.expect(not os.path.exists(os.path.join(tree, "out"))
                  and not os.path.exists(os.path.join(tree, "build", "release")),
                  "nothing released into the tree itself")

    committed = newest + DAY
    dated = dict(os.environ, GIT_AUTHOR_DATE=f"@{committed}", GIT_COMMITTER_DATE=f"@{committed}")
    git("init", "-q", cwd=tree)
    git("add", "-A", cwd=tree)
    git("-c", "user.name=Release test", "-c", "user.email=release-test@example.invalid",
        "commit", "-q", "-m", "the exported tree", cwd=tree, env=dated)

    def change_readme():
        with open(os.path.join(tree, "README.md"), "a", encoding="utf-8") as readme:
            readme.write("\nA change not committed.\n")

    def add_untracked():
        with open(os.path.join(tree, "notes.txt"), "w", encoding="utf-8") as notes:
            notes.write("not tracked\n")

    refused_dirty, bad_time = "refused: 1 tracked file differs from commit", \
        "must be non-negative integer seconds"
    cases = [  # what, the change, SOURCE_DATE_EPOCH, what the one line says
        ("a changed tracked file", change_readme, None, refused_dirty),
        ("a deleted tracked file", lambda: os.remove(os.path.join(tree, "LICENSE")), None,
         refused_dirty),
        ("SOURCE_DATE_EPOCH=abc", None, "abc", bad_time),
        ("SOURCE_DATE_EPOCH=-1", None, "-1", bad_time),
        ("SOURCE_DATE_EPOCH=1.5", None, "1.5", bad_time),
        ("SOURCE_DATE_EPOCH=' 12'", None, " 12", bad_time),
        ("SOURCE_DATE_EPOCH beyond a gzip header's 32 bits", None, str(2**32), bad_time),
        ("an untracked file (no refusal) and SOURCE_DATE_EPOCH=abc", add_untracked, "abc",
         bad_time),
    ]
    # An earlier release in a folder of its own, which no refused run may touch (given whole, so
    # that this holds apart from where a relative OUT goes).
    kept = os.path.join(caller, "kept")
    os.makedirs(kept)
    for name in ("diagonal-stretch-1.9-linux-x86_64.tar.gz", "SHA256SUMS"):
        with open(os.path.join(kept, name), "w", encoding="ascii") as file:
            file.write("an earlier release\n")
    before = snapshot(kept)
    for what, change, stamp, said in cases:
        if change:
            change()
        run = release(tree, caller, kept,
                      environment={"SOURCE_DATE_EPOCH": stamp} if stamp is not None else None)
        lines = run.stderr.strip().splitlines()
        checks.expect(run.returncode != 0 and len(lines) == 1 and said in lines[0],
                      f"{what}: refused in one line that says '{said}'", run.stderr[-3000:])
        checks.expect(snapshot(kept) == before, f"{what}: the archives in OUT kept as they were",
                      sorted(snapshot(kept)))
        git("checkout", "-q", "--", ".", cwd=tree)
        git("clean", "-q", "-f", cwd=tree)

    first = release(tree, caller, "out")
    check_released(first, out, committed, "a git checkout", checks)
    released = snapshot(out)
    change_readme()
    again = release(tree, caller, "--allow-dirty", "out")
    checks.expect("--allow-dirty: 1 tracked file differs" in again.stderr,
                  "--allow-dirty: says that the tree differs from its commit", again.stderr[-3000:])
    checks.expect(again.returncode == 0 and snapshot(out) == released,
                  "released again, with --allow-dirty over README.md: the same bytes",
                  again.stderr[-3000:])

    print(f"scripts/release: {checks.failures} failed")
    if checks.failures:
        print(f"the scratch tree is left in {scratch}", file=sys.stderr)
    else:
        shutil.rmtree(scratch)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
