#!/bin/sh
# Where the command's output goes: standard output whose writes fail (a
# closed descriptor, a full device, a pipe nobody reads) ends in an error.
. "$(dirname "$0")/lib.sh"

run train flowers.csv --model good.bin --iterations 20 --quiet
expect_status 0 "training the model"
rm -f info_only.bin.json
cp good.bin info_only.bin

# A device like /dev/full, made here: every write fails with ENOSPC.
full_device=""
if [ -z "$TRELVOX_RUNNER" ] && mknod full c 1 7 2>/dev/null; then full_device=full; fi

# name | arguments
while IFS='|' read -r name args; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2086
  $TRELVOX_RUNNER "$TRELVOX" $args >&- 2>err.txt
  status=$?
  expect_status 1 "$name to a closed standard output"
  expect_in err.txt "cannot write to standard output" "$name to a closed standard output"
  if [ -n "$full_device" ]; then
    # shellcheck disable=SC2086
    $TRELVOX_RUNNER "$TRELVOX" $args >"$full_device" 2>err.txt
    status=$?
    expect_status 1 "$name to a full device"
    expect_in err.txt "cannot write to standard output: No space left on device" "$name to a full device"
  fi
  # A pipe whose reader has gone: with SIGPIPE ignored the write fails.
  # shellcheck disable=SC2086
  /usr/bin/python3 -c '
import os, subprocess, sys
read, write = os.pipe()
os.close(read)
sys.exit(subprocess.run(sys.argv[1:], stdout=write, restore_signals=False).returncode)
' $TRELVOX_RUNNER "$TRELVOX" $args 2>err.txt
  status=$?
  expect_status 1 "$name to a pipe without a reader"
  expect_in err.txt "cannot write to standard output: Broken pipe" "$name to a pipe without a reader"
done <<'CASES'
predict|predict good.bin flowers.csv
evaluate|evaluate good.bin flowers.csv
evaluate --json|evaluate good.bin flowers.csv --json
info|info info_only.bin
train|train flowers.csv --model trained.bin --iterations 3
help|--help
CASES
finish
