#!/usr/bin/env bash
# Builds and runs the benchmarks: the kernel, training, and the comparison
# with FANN, numpy and PyTorch on the same training job. "bench.sh peers
# [REPETITIONS]" runs the comparison alone; other arguments go to the Google
# Benchmark programs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELVOX_BUILD:-$root/build}/bench
source "$root/scripts/require-packages.sh"
# The peers: FANN, and numpy and PyTorch on OpenBLAS with threadpoolctl.
require_packages "${NATIVE_PACKAGES[@]}" libbenchmark-dev libfann-dev libopenblas0-pthread \
  python3-numpy python3-threadpoolctl python3-torch
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRELVOX_TESTS=OFF \
  -DTRELVOX_EXAMPLES=OFF -DTRELVOX_BENCH=ON >/dev/null
if [ "${1:-}" = peers ]; then
  shift
  if [ ! -d "$build/bench/peers" ]; then
    echo "bench.sh: FANN (libfann-dev) was not found, so the peer benchmark is not built" >&2
    exit 1
  fi
  cmake --build "$build" -j "$(nproc)" --target peers >/dev/null
  exec "$build/bin/peers" "$@"
fi
cmake --build "$build" -j "$(nproc)" >/dev/null
"$build/bin/kernel_bench" "$@"
"$build/bin/training_bench" "$@"
if [ -x "$build/bin/peers" ]; then "$build/bin/peers"; fi
