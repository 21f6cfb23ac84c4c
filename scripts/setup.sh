#!/usr/bin/env bash
# Shared set-up for run.sh and test.sh: installs what is missing, configures and builds.
# Usage: scripts/setup.sh [build-dir [target...]]     (no target: everything)
#        scripts/setup.sh --clang build-dir [cmake options...]
#            for the sanitizer and fuzz builds: installs what they need too, and configures
#            build-dir with clang (once) without building
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev
          libqt6sql6-sqlite libqt6sql6-psql libsodium-dev libzip-dev libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xauth socat postgresql fonts-dejavu-core sqlite3 cups-client strace)
# scripts/sanitize.sh and scripts/fuzz.sh: clang with its sanitizer and libFuzzer runtimes,
# and the symbolizer that puts names on their reports.
SANITIZER_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14)

install_missing() {
  # One query for the whole list: a package it does not know, or knows but not as installed,
  # is missing.
  local installed missing=()
  installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null | awk '/ install ok installed$/ {printf "%s ", $1}' || true)"
  for p in "$@"; do
    [[ "$installed" == *" $p "* ]] || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# What the build reads from the tree (db/ and scripts/ are not built).
BUILD_INPUTS=(CMakeLists.txt cmake src sim tools tests bench fuzz resources)

# AutoMoc misses Q_OBJECT headers that arrive through the source globs between builds;
# dropping its time stamps makes it rescan (moc itself still only runs for changed files).
# Only when the list of source files changed since the last build, so that a build with
# nothing new rebuilds nothing.
forget_moc_stamps() {
  local listing="$1/.source-files"
  local now
  now=$(find src sim tests tools bench fuzz -name '*.h' -o -name '*.cpp' 2>/dev/null | LC_ALL=C sort | sha1sum)
  if [ ! -f "$listing" ] || [ "$(cat "$listing")" != "$now" ]; then
    rm -f "$1"/*_autogen/timestamp "$1"/*/*_autogen/timestamp
    mkdir -p "$1"
    echo "$now" >"$listing"
  fi
}

# A build of these targets that finished after the last change to the tree (no file newer,
# none added or removed) has nothing to do: the build tool's own check of the source globs
# costs more than this look. A system library upgraded since is not seen here; a full
# build (./test.sh) picks it up.
up_to_date() {
  local stamp=$1
  shift
  [ -f "$stamp" ] && [ "$(head -1 "$stamp")" = "$(cat "$BUILD_DIR/.source-files")" ] || return 1
  [ -z "$(find "${BUILD_INPUTS[@]}" "$BUILD_DIR/build.ninja" -newer "$stamp" -print -quit 2>/dev/null)" ] || return 1
  local t
  for t in "$@"; do
    [ -n "$(find "$BUILD_DIR" -maxdepth 3 -name "$t" -type f -print -quit)" ] || return 1
  done
}

if [ "${1:-}" = "--clang" ]; then
  BUILD_DIR=$2
  shift 2
  install_missing "${PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}"
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
          "${launcher[@]}" "$@" >/dev/null
  else
    # Configured again, so that files added since are among its targets.
    cmake -S . -B "$BUILD_DIR" >/dev/null
  fi
  forget_moc_stamps "$BUILD_DIR"
  exit 0
fi
install_missing "${PACKAGES[@]}"

BUILD_DIR="${1:-build}"
[ $# -gt 0 ] && shift
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
forget_moc_stamps "$BUILD_DIR"
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
stamp="$BUILD_DIR/.built-$(echo "${targets[*]:-all}" | sha1sum | cut -c1-12)"
up_to_date "$stamp" "$@" && exit 0
# Stamped with the build's start, so that a file changed while it ran counts as newer.
cat "$BUILD_DIR/.source-files" >"$stamp.new"
# BUILD_JOBS caps the compile jobs where several builds share one machine.
cmake --build "$BUILD_DIR" --parallel "${BUILD_JOBS:-$(nproc)}" "${targets[@]}"
mv "$stamp.new" "$stamp"
