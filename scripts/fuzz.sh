#!/usr/bin/env bash
# Fuzzes the model-file loader under ASan+UBSan.
#   fuzz.sh [RUNS]   a bounded run of RUNS inputs; without RUNS, ten minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELVOX_BUILD:-$root/build}/fuzz
source "$root/scripts/require-packages.sh"
require_packages cmake make clang libclang-rt-14-dev libomp-14-dev

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTRELVOX_SANITIZE=address,undefined -DTRELVOX_FUZZ=ON \
  -DTRELVOX_TESTS=OFF -DTRELVOX_EXAMPLES=OFF -DTRELVOX_CLI=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target load_fuzzer make_fuzz_seeds >/dev/null
mkdir -p "$build/corpus"
"$build/bin/make_fuzz_seeds" "$build/corpus"
if [ $# -ge 1 ]; then limit=(-runs="$1"); else limit=(-max_total_time=600); fi
cd "$build"
exec "$build/bin/load_fuzzer" "${limit[@]}" -rss_limit_mb=2048 -max_len=4096 corpus
