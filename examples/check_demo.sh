#!/bin/sh
# Runs the digits demo in the current folder and checks what it prints: one
# progress line per chunk, counted across the chunks, with the cost and the
# error of that chunk's last iteration, then the held-out accuracy and the
# reloaded model's agreement.
demo=${1:?usage: check_demo.sh DIGITS_DEMO}
"$demo" >demo.txt 2>&1 || { cat demo.txt; echo "FAIL: the demo exited with status $?"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
grep -q "Iteration" demo.txt && fail "a progress line repeats the library's per-call iteration number"
for n in 100 200 300 400 500 600 700 800; do
  grep -Eq "^  after +$n iterations, [0-9.]+ s: J = [0-9.]+, norma = [0-9.]+\$" demo.txt ||
    fail "no progress line after $n iterations with J and norma"
done
grep -Eq "^training 64-32-10 on 1438 digits with (1 worker|[0-9]+ workers), 359 held out\$" demo.txt ||
  fail "the training line"
grep -Eq "^held-out accuracy: [0-9]+ of 359 = [0-9.]+% after" demo.txt || fail "the accuracy line"
grep -q "every prediction identical" demo.txt || fail "the reloaded model's line"
if [ "$failures" -ne 0 ]; then cat demo.txt; exit 1; fi
echo "all checks passed"
