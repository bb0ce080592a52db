#!/bin/sh
# Ctrl-C (SIGINT) during training: the first stops after the current chunk
# and saves the model so far; a second ends at once and leaves the old
# model as it was.
. "$(dirname "$0")/lib.sh"
digits_split

# start_training MODEL ARGS...: starts training in the background and waits
# for its first line, printed once Ctrl-C is handled; $pid is the command's.
start_training() {
  model=$1; shift
  "$TRELVOX" train digits_train.csv --model "$model" --iterations 100000 "$@" >out.txt 2>err.txt &
  pid=$!
  tries=0
  until grep -q "trelvox: training" err.txt 2>/dev/null || [ $tries -ge 600 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  grep -q "trelvox: training" err.txt || fail "training never started"
}

start_training saved.bin --chunk 5
sleep 1
kill -INT "$pid"
wait "$pid"
status=$?
expect_status 130 "interrupted training"
expect_in err.txt "trelvox: interrupted after" "the interruption message"
expect_in err.txt "the model trained so far is saved to saved.bin" "the interruption message"
expect_in err.txt "/100000  J " "the progress line where training stopped"
tail -2 err.txt | grep -q "stopped (interrupt)" || fail "the last progress line does not say training was interrupted"
run_ran=$(sed -n 's/.*"iterations_run": \([0-9]*\).*/\1/p' saved.bin.json)
[ -n "$run_ran" ] && [ "$run_ran" -lt 100000 ] && [ $((run_ran % 5)) -eq 0 ] ||
  fail "the sidecar records $run_ran iterations, not a whole number of chunks below 100000"
expect_in saved.bin.json '"stopped_by": "interrupt"' "the sidecar's stop reason"
run evaluate saved.bin digits_test.csv --json
expect_status 0 "evaluating the interrupted model"

# Two interrupts inside one long chunk: no saving, the old pair stays.
cp saved.bin old.bin
cp saved.bin.json old.bin.json
cp saved.bin kept.bin
cp saved.bin.json kept.bin.json
start_training kept.bin --chunk 100000 --workers 1
kill -INT "$pid"
sleep 0.2
kill -INT "$pid"
wait "$pid"
status=$?
expect_status 130 "training interrupted twice"
expect_in err.txt "interrupted again: stopped without saving" "the second interruption's message"
cmp -s old.bin kept.bin || fail "the second interrupt replaced the model"
cmp -s old.bin.json kept.bin.json || fail "the second interrupt replaced the sidecar"
if ls | grep -q '\.tmp-'; then fail "a temporary file was left"; fi
finish
