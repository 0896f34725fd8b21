# A build from a source tarball on a machine without git: the checkout's tracked files (HEAD with
# any changes not yet committed, so that they are tested too) exported with `git archive`, as a
# release tarball is made, into a scratch folder; there the README's commands of "Using it in MLT
# and Kdenlive" build the Debian packages (and with them the release archive), with git missing
# from PATH. One file is made newer than the others, so every time in the packages and the archive
# must be that file's, the newest source file's. Skipped where the checkout is no git checkout:
# there is nothing to export.
set -euo pipefail
source scripts/lib.sh

if [ ! -e .git ]; then
  ds_log "not a git checkout: no source tarball to export, stage skipped"
  exit 0
fi
# What the README's package build installs, and git for the export.
ds_require_packages "${DS_NATIVE_PACKAGES[@]}" dpkg-dev git

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ds-source-export.XXXXXX")
trap '[ $? -eq 0 ] || echo "the exported tree and its build are left in $scratch" >&2' EXIT
source=$scratch/diagonal-stretch-source
mkdir "$source"
# git stash create leaves the checkout as it is; it prints nothing for a clean one.
commit=$(git stash create)
commit=${commit:-HEAD}
git archive "$commit" | tar -x -C "$source"
# Every exported file carries the commit's time, so the tree's time is the checkout's; a day
# later is newer than all of them.
committed=$(git log -1 --format=%ct "$commit")
exported=$(python3 cmake/release/release_time.py --source-dir "$source")
if [ "$exported" != "$committed" ]; then
  echo "the exported tree's time is $exported, not its commit's, $committed" >&2
  exit 1
fi
newest=$((committed + 86400))
touch -d "@$newest" "$source/LICENSE"

# Every program of PATH but git's, as links; ln leaves a name taken by an earlier folder alone
# (and says so, unheard), so the first of a name wins, as in PATH.
without_git=$scratch/path-without-git
mkdir "$without_git"
IFS=: read -ra folders <<<"$PATH"
for folder in "${folders[@]}"; do
  if [ -d "$folder" ]; then ln -s "$folder"/* "$without_git"/ 2>/dev/null || true; fi
done
rm -f "$without_git"/git "$without_git"/git-*
if PATH=$without_git command -v git >/dev/null; then
  echo "git is still on the PATH made without it: $(PATH=$without_git command -v git)" >&2
  exit 1
fi

jobs=$(ds_jobs)
ds_log "building the packages in $source, without git"
(cd "$source" && export PATH=$without_git &&
  cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DDS_BUILD_TESTS=OFF -DDS_BUILD_BENCH=OFF -DDS_BUILD_TOOLS=OFF &&
  cmake --build build/package --target package -j "$jobs") 2>&1 | tee "$scratch/build.log"

build=$source/build/package
for name in diagonal-stretch-frei0r diagonal-stretch-ofx; do
  if ! compgen -G "$build/${name}_*.deb" >/dev/null; then
    echo "no $name package made in $build" >&2
    exit 1
  fi
done
# Said where the time is taken: by the archive and by CPack.
said="^release time $newest .* from the newest source file, LICENSE "
if ! grep -q "$said" "$scratch/build.log"; then
  echo "the build did not say it took its time, $newest, from the newest file, LICENSE" >&2
  exit 1
fi
python3 tests/check_release_time.py "$newest" "$build"/*.deb "$build"/release/*.tar.gz
rm -rf "$scratch"
