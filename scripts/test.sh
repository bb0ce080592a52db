#!/usr/bin/env bash
# Builds and runs every test: the Linux build, an ASan+UBSan build, a
# ThreadSanitizer build of the training tests, the Windows DLL under Wine,
# the release packages with programs built against each of them, a bounded
# fuzzing run of the model-file loader, and the Python package installed
# into a fresh venv. Prints each summary and exits non-zero when anything
# failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELVOX_BUILD:-$root/build}
source "$root/scripts/require-packages.sh"
# librsvg2-bin: the command's tests render its learning curve.
require_packages "${NATIVE_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" libbenchmark-dev libfann-dev librsvg2-bin \
  libclang-rt-14-dev libomp-14-dev doxygen \
  python3-numpy python3-sklearn python3-pytest python3-venv python3-setuptools python3-wheel \
  python3-distributed python3-pandas

jobs=$(nproc)
llvm_lib=$(clang -print-resource-dir 2>/dev/null | sed 's|/lib/clang/.*|/lib|')
declare -a results
failed=0

# leg NAME CTEST_ENV... -- CMAKE_ARGS...: configures, builds and tests one
# leg; LEG_SOURCE names another source tree than the library's.
leg() {
  local name=$1; shift
  local env=()
  while [ "$1" != "--" ]; do env+=("$1"); shift; done
  shift
  local dir=$build/$name
  echo "=== $name"
  # TRELVOX_TESTS=ON over a cache that has them off, as the README's own
  # Windows build in build/mingw leaves it.
  if ! cmake -S "${LEG_SOURCE:-$root}" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVOX_WERROR=ON \
       -DTRELVOX_TESTS=ON "$@" >"$dir.configure.log" 2>&1 ||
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
  # A leg that ran no tests has passed nothing.
  if ! echo "$summary" | grep -qE 'tests passed'; then
    results+=("$name: NO TESTS RAN")
    failed=1
  fi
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
# The packages as users get them: their contents, and consumers built
# against each unpacked package (Wine runs the Windows ones).
if "$root/scripts/package.sh" >"$build/package.log" 2>&1; then
  LEG_SOURCE=$root/tests/package leg package TRELVOX_WINEPREFIX="$build/mingw/wineprefix" -- \
    -DTRELVOX_PACKAGES="$build/packages"
else
  tail -30 "$build/package.log"
  results+=("package: PACKAGING FAILED (see $build/package.log)")
  failed=1
fi

echo "=== fuzz (bounded)"
if "$root/scripts/fuzz.sh" 60000 >"$build/fuzz.log" 2>&1; then
  results+=("fuzz: $(grep -E '^Done [0-9]+ runs' "$build/fuzz.log" | tail -1)")
else
  tail -40 "$build/fuzz.log"
  results+=("fuzz: FAILED (see $build/fuzz.log)")
  failed=1
fi

# The Python package, installed as python/README.md says into a fresh venv
# with the Linux leg's library inside it, then its tests against that
# install (not the source folder, and not TRELVOX_LIBRARY).
python_leg() {
  local dir=$build/python
  local library=$build/linux/bin/libtrelvox.so
  echo "=== python"
  rm -rf "$dir" && mkdir -p "$dir"
  local command=$build/linux/bin/trelvox
  if ! { [ -f "$library" ] && [ -f "$command" ] ||
         cmake --build "$build/linux" -j "$jobs" --target trelvox trelvox_cli; } \
       >"$dir/install.log" 2>&1 ||
     ! /usr/bin/python3 -m venv --system-site-packages "$dir/venv" >>"$dir/install.log" 2>&1 ||
     ! TRELVOX_LIBRARY="$library" "$dir/venv/bin/pip" install --no-index --no-build-isolation \
       "$root/python" >>"$dir/install.log" 2>&1; then
    tail -30 "$dir/install.log"
    results+=("python: INSTALL FAILED (see $dir/install.log)")
    failed=1
    return
  fi
  local summary
  summary=$(cd "$dir" && env -u TRELVOX_LIBRARY TRELVOX_COMMAND="$command" "$dir/venv/bin/python" -m pytest \
            -p no:cacheprovider -q "$root/python/tests" 2>&1)
  local status=$?
  echo "$summary" | grep -E '^(FAILED|ERROR)' | tail -25
  results+=("python: $(echo "$summary" | tail -1 | tr -d '=' | sed 's/^ *//;s/ *$//')")
  [ $status -eq 0 ] || failed=1
}
python_leg

echo
echo "=== summary"
printf '  %s\n' "${results[@]}"
exit $failed
