#!/bin/sh
# How training reports and ends: a cost that does not grow with the worker
# count, early stopping on the held-out rows that keeps the best model, and
# a progress bar that stays where training stopped.
. "$(dirname "$0")/lib.sh"

# sidecar_number FILE FIELD: a number of the sidecar's training object.
sidecar_number() {
  sed -n "s/^ *\"$2\": \([-0-9.eE+]*\),*$/\1/p" "$1" | head -1
}

# J with the weight penalty once: each worker adds the whole penalty to the
# library's J, and the command takes the extra ones out.
# A fixed rate (the adaptive one follows the library's J, whose penalty
# differs with the workers, and may take other steps), and inputs to 0..1,
# where the two runs' weights stay within their last bits of each other.
for workers in 1 5; do
  run train flowers.csv --model "cost$workers.bin" --hidden 6 --iterations 300 --workers "$workers" --quiet \
    --learning-rate-schedule fixed --scaling minmax
  expect_status 0 "training with $workers workers"
done
j1=$(sidecar_number cost1.bin.json j)
j5=$(sidecar_number cost5.bin.json j)
awk -v a="$j1" -v b="$j5" 'BEGIN { d = a - b; exit !(a != "" && d < 2e-6 && d > -2e-6) }' ||
  fail "J is $j1 with one worker and $j5 with five"

# Early stopping: the run goes on for --patience iterations past the best
# held-out accuracy and saves the model of that iteration, the one that
# training for exactly that many iterations gives.
base="--hidden 6 --validation 0.3 --workers 2 --quiet"
# shellcheck disable=SC2086
run train flowers.csv --model early.bin $base --iterations 2000 --tolerance 0 --patience 40 --chunk 10
expect_status 0 "train --patience"
expect_in early.bin.json '"stopped_by": "patience"' "the sidecar's stop reason"
ran=$(sidecar_number early.bin.json iterations_run)
best=$(sidecar_number early.bin.json best_iteration)
[ -n "$best" ] && [ "$best" -gt 0 ] && [ "$ran" -eq $((best + 40)) ] ||
  fail "stopped after $ran iterations, the best being iteration $best"
# shellcheck disable=SC2086
run train flowers.csv --model best.bin $base --iterations "$best" --tolerance 0 --chunk 10
cmp -s early.bin best.bin || fail "early stopping did not keep the model of iteration $best"
# Its J is measured on the model kept, as at the end of a run, not taken
# from the curve between measurements.
[ "$(sidecar_number early.bin.json j)" = "$(sidecar_number best.bin.json j)" ] ||
  fail "the kept model's J is $(sidecar_number early.bin.json j), training to iteration $best gives" \
    "$(sidecar_number best.bin.json j)"

run train flowers.csv --model none.bin --patience 10
expect_status 2 "--patience without --validation"
expect_in err.txt "give --validation too" "--patience without --validation"
[ -e none.bin ] && fail "--patience without --validation wrote a model"

# The adaptive learning rate. A chunk whose last J is above its first is
# undone, back to the weights before it, and the next runs at half the
# rate: from rate 16 the first 10 iterations raise J here, so 20 iterations
# give the model of 10 at rate 8. While J falls the rate grows by 10% a
# chunk. The copies of the weights do not outlive the run.
adaptive="--hidden 6 --chunk 10 --workers 2 --quiet --scaling minmax --learning-rate-schedule adaptive"
# name, rate, iterations, chunks undone, rate of the last chunk
for case in "undone 16 20 1 8" "grown 8 20 0 8.8"; do
  set -- $case
  # shellcheck disable=SC2086
  run train flowers.csv --model "$1.bin" $adaptive --learning-rate "$2" --iterations "$3"
  expect_status 0 "train --learning-rate-schedule adaptive ($1)"
  expect_in "$1.bin.json" '"learning_rate_schedule": "adaptive"' "the sidecar's schedule ($1)"
  [ "$(sidecar_number "$1.bin.json" chunks_undone)" = "$4" ] ||
    fail "$1: $(sidecar_number "$1.bin.json" chunks_undone) chunks undone, not $4"
  awk -v a="$(sidecar_number "$1.bin.json" final_learning_rate)" -v b="$5" \
    'BEGIN { d = a - b; exit !(a != "" && d < 1e-9 && d > -1e-9) }' ||
    fail "$1: the last chunk ran at rate $(sidecar_number "$1.bin.json" final_learning_rate), not $5"
done
run train flowers.csv --model halved.bin --hidden 6 --chunk 10 --workers 2 --quiet --scaling minmax \
  --learning-rate-schedule fixed --learning-rate 8 --iterations 10
cmp -s undone.bin halved.bin || fail "an undone chunk did not go back to the weights before it"
# A last chunk undone leaves the weights from before it, here the first
# ones: the sidecar's J and norma are theirs, which one iteration reports.
for schedule in "adaptive --iterations 10" "fixed --iterations 1"; do
  # shellcheck disable=SC2086
  run train flowers.csv --model "${schedule%% *}.bin" --hidden 6 --chunk 10 --workers 2 --quiet \
    --scaling minmax --weight-decay 0 --learning-rate 16 --learning-rate-schedule $schedule
done
[ "$(sidecar_number adaptive.bin.json chunks_undone)" = 1 ] || fail "the chunk of rate 16 was not undone"
for figure in j norma; do
  [ "$(sidecar_number adaptive.bin.json $figure)" = "$(sidecar_number fixed.bin.json $figure)" ] ||
    fail "after an undone last chunk $figure is $(sidecar_number adaptive.bin.json $figure)," \
      "the weights kept have $(sidecar_number fixed.bin.json $figure)"
done
# The summary line gives the last iteration's figures, then the saved
# model's, which are the kept weights'.
run train flowers.csv --model shown.bin --hidden 6 --chunk 10 --workers 2 --scaling minmax --weight-decay 0 \
  --learning-rate 16 --learning-rate-schedule adaptive --iterations 10
expect_status 0 "train with an undone last chunk"
expect_in out.txt "the last chunk raised J and was undone; the model is that of iteration 0" \
  "the summary of an undone last chunk"
for figure in J norma; do
  shown=$(sed -n "s/.*the model is that of iteration 0 (.*$figure \([-0-9.]*\).*/\1/p" out.txt)
  saved=$(sidecar_number fixed.bin.json "$(echo $figure | tr J j)")
  awk -v a="$shown" -v b="$saved" 'BEGIN { d = a - b; exit !(a != "" && d < 5e-7 && d > -5e-7) }' ||
    fail "the summary gives the model $figure $shown, the weights kept have $saved"
done
ls | grep -q '\.tmp-' && fail "copies of the weights left: $(ls | grep '\.tmp-')"
run train flowers.csv --model bad.bin --learning-rate-schedule sometimes
expect_status 2 "--learning-rate-schedule sometimes"
expect_in err.txt "sometimes" "an unknown schedule"

# The bar stays where training stopped (here the tolerance, at a few
# percent of the iterations) and says why.
if [ -z "$TRELVOX_RUNNER" ] && command -v script >/dev/null; then
  script -qc "'$TRELVOX' train flowers.csv --model bar.bin --iterations 20000 --tolerance 0.5 --workers 2" \
    /dev/null >bar.txt
  grep -q "\] *[0-9]%  iteration [0-9]*/20000 .*stopped (tolerance)" bar.txt ||
    fail "the bar does not show where the tolerance stopped training: $(tail -c 300 bar.txt)"
  grep -qF "100%" bar.txt && fail "the bar jumped to 100% after the tolerance stopped training"
fi
finish
