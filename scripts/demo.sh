#!/usr/bin/env bash
# Builds the library and the digits demo, and runs the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELVOX_BUILD:-$root/build}/demo
source "$root/scripts/require-packages.sh"
require_packages "${NATIVE_PACKAGES[@]}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRELVOX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target digits_demo >/dev/null
cd "$build/bin"
exec ./digits_demo
