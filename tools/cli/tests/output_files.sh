#!/bin/sh
# Where the command's output goes: standard output whose writes fail (a
# closed descriptor, a full device, a pipe nobody reads) ends in an error;
# a device or a pipe named as an output file is written, not replaced; a
# symbolic link is written through; a replaced pair keeps its permissions
# and owner; a path that cannot take the output is refused before work.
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

# --output and --curve into a pipe, through a link, to a device.
mkfifo fifo
run predict good.bin flowers.csv --output expected.csv
expect_status 0 "predict to a file"
for option in "predict good.bin flowers.csv --output" "train flowers.csv --model curved.bin --iterations 3 --quiet --curve"; do
  cat fifo >from_fifo.txt &
  reader=$!
  # shellcheck disable=SC2086
  run $option fifo
  expect_status 0 "$option into a FIFO"
  if [ -p fifo ]; then
    wait $reader
  else
    # The reader still waits on the FIFO that lost its name.
    kill $reader
    fail "$option replaced the FIFO"
    rm -f fifo
    mkfifo fifo
  fi
  case $option in
    predict*) cmp -s from_fifo.txt expected.csv || fail "predict wrote $(head -c 100 from_fifo.txt) into the FIFO" ;;
    *) grep -q "</svg>" from_fifo.txt || fail "train wrote no whole curve into the FIFO" ;;
  esac
  mkdir -p elsewhere
  rm -f linked elsewhere/target
  echo old >elsewhere/target
  ln -s elsewhere/target linked
  # shellcheck disable=SC2086
  run $option linked
  expect_status 0 "$option through a symbolic link"
  [ -L linked ] || fail "$option replaced the symbolic link"
  grep -q old elsewhere/target && fail "$option did not write through the link"
  if [ -n "$full_device" ]; then
    # shellcheck disable=SC2086
    run $option "$full_device"
    expect_status 1 "$option to a full device"
    expect_in err.txt "cannot write $full_device: No space left on device" "$option to a full device"
    [ -c "$full_device" ] || fail "$option replaced the device"
  fi
done

# train over a pair of mode 600 (and another owner, where we may give one)
# keeps both; a model that is a symbolic link stays one.
run train flowers.csv --model kept.bin --iterations 3 --quiet
chmod 600 kept.bin kept.bin.json
owner=""
if [ "$(id -u)" = 0 ]; then chown 4321:4321 kept.bin kept.bin.json && owner=4321:4321; fi
run train flowers.csv --model kept.bin --iterations 4 --quiet
expect_status 0 "train over a pair of mode 600"
for file in kept.bin kept.bin.json; do
  [ "$(stat -c %a $file)" = 600 ] || fail "$file is now mode $(stat -c %a $file)"
  [ -z "$owner" ] || [ "$(stat -c %u:%g $file)" = "$owner" ] || fail "$file is now owned by $(stat -c %u:%g $file)"
done
mkdir -p models
cp kept.bin models/real.bin
ln -s models/real.bin linked.bin
cp kept.bin.json linked.bin.json
run train flowers.csv --model linked.bin --iterations 5 --quiet
expect_status 0 "train over a linked model"
[ -L linked.bin ] || fail "the linked model is no longer a link"
cmp -s kept.bin models/real.bin && fail "the model was not written through the link"
run evaluate linked.bin flowers.csv
expect_status 0 "evaluating the linked model"

# Paths that cannot take the output, refused before training with the
# system's reason and the path as given.
mkdir -p folder.bin folder.json readonly
touch not_a_folder
# name | arguments | status | message
while IFS='|' read -r name args expected message; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2086
  run $args
  expect_status "$expected" "$name"
  expect_in err.txt "$message" "$name"
  grep -q "trelvox: training" err.txt && fail "$name: the training ran first"
  grep -q '\.tmp-' err.txt && fail "$name: the message names a temporary file"
done <<'CASES'
model is a folder|train flowers.csv --model folder.bin --iterations 3|2|--model: folder.bin is a folder, not a file
sidecar is a folder|train flowers.csv --model folder --iterations 3|2|--model: folder.json is a folder, not a file
no such folder|train flowers.csv --model missing/m.bin --iterations 3|1|cannot write missing/m.bin: No such file or directory
folder is a file|train flowers.csv --model not_a_folder/m.bin --iterations 3|1|cannot write not_a_folder/m.bin: Not a directory
curve in no folder|train flowers.csv --model c.bin --curve missing/c.svg --iterations 3|1|cannot write missing/c.svg: No such file or directory
output is a folder|predict good.bin flowers.csv --output folder.bin|2|--output: folder.bin is a folder, not a file
normalize into no folder|normalize patterns.csv --output missing/n.csv|1|cannot write missing/n.csv: No such file or directory
CASES
# A save that the disk cannot take (here a file size limit): the system's
# reason and the path as given, the old pair kept, no temporary file left.
# Not in the ThreadSanitizer build: LLVM's OpenMP runtime, which it uses,
# dies of SIGBUS under a file size limit once training starts.
if [ -z "${TSAN_OPTIONS:-}" ]; then
  run train flowers.csv --model limited.bin --iterations 3 --quiet
  cp limited.bin limited.old
  cp limited.bin.json limited.old.json
  ( trap '' XFSZ
    ulimit -f 20
    run train flowers.csv --model limited.bin --iterations 4 --quiet
    echo "$status" >limited.status )
  status=$(cat limited.status)
  expect_status 1 "a save beyond the file size limit"
  expect_in err.txt "trelvox: cannot write limited.bin: File too large" "a save beyond the file size limit"
  cmp -s limited.bin limited.old || fail "the failed save changed the model"
  cmp -s limited.bin.json limited.old.json || fail "the failed save changed the sidecar"
  if ls | grep -q '\.tmp-'; then fail "the failed save left $(ls | grep '\.tmp-')"; fi
fi

run train flowers.csv --model "" --iterations 3
expect_status 2 "an empty model path"
expect_in err.txt "--model: the path is empty" "an empty model path"
# A folder this user may not write, for a user other than root.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  chmod 555 readonly
  chmod 755 .
  setpriv --reuid=65534 --regid=65534 --clear-groups "$TRELVOX" train flowers.csv --model readonly/m.bin \
    --iterations 3 >out.txt 2>err.txt
  status=$?
  expect_status 1 "a folder the user may not write"
  expect_in err.txt "cannot write readonly/m.bin: Permission denied" "a folder the user may not write"
fi
finish
