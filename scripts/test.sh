#!/usr/bin/env bash
# Builds and runs every test: the Linux build, an ASan+UBSan build, a
# ThreadSanitizer build of the training tests, the Windows DLL under Wine,
# and a bounded fuzzing run of the model-file loader. Prints each CTest
# summary and exits non-zero when anything failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELVOX_BUILD:-$root/build}
source "$root/scripts/require-packages.sh"
# librsvg2-bin: the command's tests render its learning curve.
require_packages "${NATIVE_PACKAGES[@]}" libbenchmark-dev libfann-dev librsvg2-bin \
  g++-mingw-w64-x86-64-posix wine wine64 clang libclang-rt-14-dev libomp-14-dev

jobs=$(nproc)
llvm_lib=$(clang -print-resource-dir 2>/dev/null | sed 's|/lib/clang/.*|/lib|')
declare -a results
failed=0

# leg NAME CTEST_ENV... -- CMAKE_ARGS...: configures, builds and tests one leg.
leg() {
  local name=$1; shift
  local env=()
  while [ "$1" != "--" ]; do env+=("$1"); shift; done
  shift
  local dir=$build/$name
  echo "=== $name"
  if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVOX_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
     ! cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1; then
    tail -30 "$dir.configure.log" "$dir.build.log" 2>/dev/null
    results+=("$name: BUILD FAILED")
    failed=1
    return
  fi
  local summary
  summary=$(cd "$dir" && env "${env[@]}" ctest --output-on-failure -j "$jobs" 2>&1)
  local status=$?
  echo "$summary" | grep -E -A20 '(\*\*\*Failed|tests passed)' | grep -v '^$' | tail -25
  results+=("$name: $(echo "$summary" | grep -E 'tests passed' | tail -1)")
  [ $status -eq 0 ] || failed=1
}

mkdir -p "$build"
leg linux -- -DTRELVOX_BENCH=ON
leg asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 -- \
  -DTRELVOX_SANITIZE=address,undefined -DTRELVOX_EXAMPLES=OFF
# ThreadSanitizer needs clang with LLVM's OpenMP runtime and its Archer tool,
# which tells TSan about OpenMP's own synchronisation.
leg tsan OMP_TOOL_LIBRARIES="$llvm_lib/libarcher.so" \
  TSAN_OPTIONS="ignore_noninstrumented_modules=1 halt_on_error=1" -- \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTRELVOX_SANITIZE=thread \
  -DTRELVOX_EXAMPLES=OFF
leg mingw TRELVOX_WINEPREFIX="$build/mingw/wineprefix" -- \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"

echo "=== fuzz (bounded)"
if "$root/scripts/fuzz.sh" 60000 >"$build/fuzz.log" 2>&1; then
  results+=("fuzz: $(grep -E '^Done [0-9]+ runs' "$build/fuzz.log" | tail -1)")
else
  tail -40 "$build/fuzz.log"
  results+=("fuzz: FAILED (see $build/fuzz.log)")
  failed=1
fi

echo
echo "=== summary"
printf '  %s\n' "${results[@]}"
exit $failed
