#!/bin/sh
# Train on four fifths of the bundled digits and evaluate on the fifth held
# out, as the demo does: the held-out accuracy must reach the demo's. The
# options are the defaults but for the iterations (argument 1; by 1000 the
# default learning rate has got there on both platforms, whose generators
# differ); argument 2 is the least accuracy.
. "$(dirname "$0")/lib.sh"
iterations=${1:-1000}
min_accuracy=${2:-0.95}
digits_split

run train digits_train.csv --model digits.bin --iterations "$iterations" --quiet
expect_status 0 "training on the digits"
run evaluate digits.bin digits_test.csv --json
expect_status 0 "evaluating on the held-out digits"
accuracy=$(json_number out.txt accuracy)
patterns=$(json_number out.txt patterns)
[ "$patterns" = 359 ] || fail "evaluate counted $patterns held-out patterns, not 359"
at_least "$accuracy" "$min_accuracy" || fail "held-out accuracy $accuracy is below $min_accuracy"
echo "held-out accuracy $accuracy"

# Predictions on rows without the label column agree with the evaluation.
cut -d, -f1-64 digits_test.csv >digits_pixels.csv
run predict digits.bin digits_pixels.csv --output predicted.txt
expect_status 0 "predicting unlabelled digits"
hits=$(cut -d, -f65 digits_test.csv | paste -d, predicted.txt - | awk -F, '$1 == $2' | wc -l)
expected=$(awk -v a="$accuracy" 'BEGIN { printf "%d", a * 359 + 0.5 }')
[ "$hits" -eq "$expected" ] || fail "predict got $hits right where evaluate counted $expected"
finish
