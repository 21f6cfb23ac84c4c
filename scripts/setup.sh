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
          libbenchmark-dev xvfb xauth socat postgresql fonts-dejavu-core sqlite3 cups-client)
# scripts/sanitize.sh and scripts/fuzz.sh: clang with its sanitizer and libFuzzer runtimes,
# and the symbolizer that puts names on their reports.
SANITIZER_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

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
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
forget_moc_stamps "$BUILD_DIR"
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$BUILD_DIR" --parallel "$(nproc)" "${targets[@]}"
