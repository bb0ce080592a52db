#!/bin/sh
# The same command twice gives the same model and sidecar, byte for byte;
# training in chunks gives the bytes of one long library call; the worker
# count changes the file (it records the workers, and each worker's sums
# round on their own) but not the predicted labels.
. "$(dirname "$0")/lib.sh"

base="--hidden 6,4 --iterations 60 --validation 0.25 --quiet"
options="$base --workers 2"
# shellcheck disable=SC2086
run train flowers.csv --model first.bin $options
expect_status 0 "first run"
# shellcheck disable=SC2086
run train flowers.csv --model second.bin $options
expect_status 0 "second run"
cmp -s first.bin second.bin || fail "two runs of one command gave different models"
cmp -s first.bin.json second.bin.json ||
  fail "two runs of one command gave different sidecars"

# With a fixed learning rate, one txLearn call of all 60 iterations against
# chunks of 7 and of 1.
for chunk in 60 7 1; do
  # shellcheck disable=SC2086
  run train flowers.csv --model "chunk$chunk.bin" $options --chunk "$chunk" --learning-rate-schedule fixed
  expect_status 0 "chunks of $chunk"
done
cmp -s chunk60.bin chunk7.bin || fail "chunks of 7 differ from one long call"
cmp -s chunk60.bin chunk1.bin || fail "chunks of 1 differ from one long call"
# The adaptive rate changes between chunks, going back to copies of the
# weights: the same run twice gives the same model too.
for run in 1 2; do
  # shellcheck disable=SC2086
  run train flowers.csv --model "adaptive$run.bin" $options --chunk 5 --learning-rate 16 \
    --learning-rate-schedule adaptive
  expect_status 0 "adaptive run $run"
done
cmp -s adaptive1.bin adaptive2.bin || fail "two adaptive runs gave different models"
cmp -s adaptive1.bin chunk60.bin && fail "the adaptive rate gave the fixed rate's model"

# Another seed gives another model.
# shellcheck disable=SC2086
run train flowers.csv --model seeded.bin $options --seed 7
cmp -s first.bin seeded.bin && fail "--seed 7 gave the default seed's model"
# glibc's srand takes 0 as 1, so on Linux --seed 0 gives the default's model
# (as --help says); the Windows runtime keeps them apart.
# shellcheck disable=SC2086
run train flowers.csv --model zero.bin $options --seed 0
if [ -z "$TRELVOX_RUNNER" ]; then
  cmp -s first.bin zero.bin || fail "--seed 0 and --seed 1 gave different models on Linux"
else
  cmp -s first.bin zero.bin && fail "--seed 0 and --seed 1 gave the same model on Windows"
fi
run train --help
expect_in out.txt "on Linux 0 and 1 give the same model" "--seed's help on seeds 0 and 1"

for workers in 1 3; do
  # shellcheck disable=SC2086
  run train flowers.csv --model "workers$workers.bin" $base --workers "$workers"
  expect_status 0 "$workers workers"
  run predict "workers$workers.bin" flowers.csv --probabilities --output "workers$workers.txt"
  expect_status 0 "predicting with $workers workers"
done
cmp -s workers1.bin workers3.bin && fail "the model file does not record the worker count"
cut -d, -f1 workers1.txt >labels1.txt
cut -d, -f1 workers3.txt >labels3.txt
cmp -s labels1.txt labels3.txt || fail "the worker count changed the predicted labels"
paste -d, workers1.txt workers3.txt | awk -F, 'NR > 1 {
  for (k = 2; k <= 4; ++k) { d = $k - $(k + 4); if (d > 1e-4 || d < -1e-4) bad = 1 } } END { exit bad }' ||
  fail "the worker count changed the probabilities by more than rounding"
finish
