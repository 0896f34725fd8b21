# Shared by the project's scripts: installing what a fresh Debian machine lacks, and logging.
# shellcheck shell=bash

ds_log() { printf '\n==> %s\n' "$*" >&2; }

ds_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

DS_APT_UPDATED=${DS_APT_UPDATED:-0}
ds_apt_update() {
  if [ "$DS_APT_UPDATED" = 0 ]; then
    ds_as_root apt-get update -q >&2
    DS_APT_UPDATED=1
  fi
}

# Lets dpkg install packages of a foreign architecture (i386 for Wine); the package lists must be
# read again afterwards.
ds_require_architecture() {
  local architecture=$1
  if [ "$(dpkg --print-architecture)" = "$architecture" ] ||
    dpkg --print-foreign-architectures | grep -qx "$architecture"; then
    return 0
  fi
  ds_log "adding the $architecture architecture"
  ds_as_root dpkg --add-architecture "$architecture"
  DS_APT_UPDATED=0
}

# Installs the Debian packages (name or name:arch) that are not installed yet.
ds_require_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  ds_log "installing ${missing[*]}"
  ds_apt_update
  DEBIAN_FRONTEND=noninteractive ds_as_root apt-get -o DPkg::Lock::Timeout=300 install -y -q \
    --no-install-recommends \
    "${missing[@]}" >&2
}

# Parallel build and test jobs: the machine's cores, at most 4 (machines are shared), or DS_JOBS.
ds_jobs() {
  local cores
  cores=$(nproc 2>/dev/null || echo 2)
  # Capped where people share a machine; CI has it to itself.
  if [ "${CI:-}" = true ]; then echo "${DS_JOBS:-$cores}"; else echo "${DS_JOBS:-$((cores < 4 ? cores : 4))}"; fi
}
