#!/usr/bin/env bash
# Builds the release packages into build/packages: the Linux .tar.gz and
# .deb packages (trelvox, trelvox-dev) and the Windows .zip from the MinGW
# build, each from a Release build of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELVOX_BUILD:-$root/build}
source "$root/scripts/require-packages.sh"
require_packages "${NATIVE_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

out=$build/packages
rm -rf "$out"
mkdir -p "$out"
# platform NAME CMAKE_ARGS...: configures, builds and packages one platform.
platform() {
  local name=$1; shift
  local dir=$build/package/$name
  echo "=== package $name"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTRELVOX_TESTS=OFF \
    -DTRELVOX_EXAMPLES=OFF "$@" >"$dir.configure.log" 2>&1 || { tail -30 "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j "$(nproc)" >"$dir.build.log" 2>&1 || { tail -30 "$dir.build.log"; exit 1; }
  (cd "$dir" && rm -f ./*.tar.gz ./*.deb ./*.zip && cpack >"$dir.cpack.log" 2>&1) ||
    { tail -30 "$dir.cpack.log"; exit 1; }
  find "$dir" -maxdepth 1 \( -name '*.tar.gz' -o -name '*.deb' -o -name '*.zip' \) -exec cp {} "$out" \;
}
mkdir -p "$build/package"
platform linux
platform mingw -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
ls -1 "$out"
