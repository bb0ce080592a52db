#!/bin/sh
# Each subcommand on the small fixtures: what it prints, writes and renders.
. "$(dirname "$0")/lib.sh"

# train: text labels, a header, validation, a learning curve.
run train flowers.csv --model flowers.bin --hidden 8 --iterations 300 --validation 0.2 --workers 2 --curve curve.svg
expect_status 0 "train"
expect_in err.txt "trelvox: training 3-8-3 on 48 rows (12 held out)" "train's first line"
expect_in err.txt "trelvox: iteration " "train's progress lines"
expect_in err.txt "/300  J " "train's progress lines"
expect_in out.txt "validation accuracy" "train's summary"
expect_in flowers.bin.json '"classes": [' "the sidecar's classes"
tr -d ' \n' <flowers.bin.json | grep -qF '"classes":["setosa","versicolor","virginica"]' ||
  fail "the classes are not in sorted order"
if command -v rsvg-convert >/dev/null; then
  rsvg-convert curve.svg -o curve.png || fail "rsvg-convert cannot render the learning curve"
  [ "$(head -c 4 curve.png | tail -c 3)" = PNG ] || fail "the rendered curve is not a PNG"
else
  fail "rsvg-convert (librsvg2-bin) is missing"
fi
expect_in curve.svg ">validation accuracy</text>" "the curve's accuracy axis"
expect_in curve.svg "(log scale)" "the curve's log axis"

# On a terminal the progress is one bar redrawn in place.
if [ -z "$TRELVOX_RUNNER" ] && command -v script >/dev/null; then
  script -qc "'$TRELVOX' train flowers.csv --model bar.bin --iterations 40 --workers 2" /dev/null >bar.txt
  grep -qF "] 100%  iteration 40/40" bar.txt || fail "no progress bar on a terminal: $(cat bar.txt)"
  grep -qF "trelvox: iteration" bar.txt && fail "plain progress lines on a terminal"
fi

run train flowers.csv --model quiet.bin --iterations 10 --workers 2 --quiet
expect_status 0 "train --quiet"
[ -s out.txt ] || [ -s err.txt ] && fail "train --quiet printed something"

# A comma ending every line adds nothing; a comma ending only some is a
# ragged file.
sed 's/$/,/' flowers.csv >trailing.csv
run train trailing.csv --model trailing.bin --iterations 10 --workers 2 --quiet
expect_status 0 "train on lines that end in a comma"
cmp -s quiet.bin trailing.bin || fail "a comma ending every line changed the model"
sed '3s/$/,/' flowers.csv >some_trailing.csv
run train some_trailing.csv --model some.bin --iterations 10 --quiet
expect_status 2 "train on a file with one line ending in a comma"

# evaluate: text and JSON.
run evaluate flowers.bin flowers.csv
expect_status 0 "evaluate"
for text in "accuracy" "cross-entropy" "precision  recall" "confusion matrix" "versicolor"; do
  expect_in out.txt "$text" "evaluate's report"
done
run evaluate flowers.bin flowers.csv --json
expect_status 0 "evaluate --json"
[ "$(wc -l <out.txt)" -eq 1 ] || fail "evaluate --json printed more than one line"
at_least "$(json_number out.txt accuracy)" 0.9 || fail "flowers accuracy $(json_number out.txt accuracy)"
[ "$(json_number out.txt patterns)" = 60 ] || fail "evaluate --json patterns"

# predict: label column present or absent, probabilities, output file.
run predict flowers.bin flowers.csv
expect_status 0 "predict"
[ "$(wc -l <out.txt)" -eq 60 ] || fail "predict printed $(wc -l <out.txt) lines for 60 rows"
cp out.txt with_label.txt
cut -d, -f1-3 flowers.csv >unlabelled.csv
run predict flowers.bin unlabelled.csv --output unlabelled.txt
expect_status 0 "predict without the label column"
cmp -s with_label.txt unlabelled.txt || fail "the label column changed the predictions"
run predict flowers.bin flowers.csv --probabilities
expect_status 0 "predict --probabilities"
[ "$(head -1 out.txt)" = "label,setosa,versicolor,virginica" ] || fail "predict --probabilities header"
awk -F, 'NR > 1 { s = $2 + $3 + $4; if (s < 0.999 || s > 1.001) bad = 1 } END { exit bad }' out.txt ||
  fail "class probabilities do not add up to 1"

# info: on the model alone, text and JSON.
rm quiet.bin.json
run info quiet.bin
expect_status 0 "info"
expect_in out.txt "layers      3-32-3" "info's layers"
expect_in out.txt "parameters  227" "info's parameter count"
run info quiet.bin --json
expect_status 0 "info --json"
[ "$(json_number out.txt parameters)" = 227 ] || fail "info --json parameters"
[ "$(json_number out.txt bytes)" = "$(wc -c <quiet.bin | tr -d ' ')" ] || fail "info --json bytes"

# normalize: the library's row rule on a table with a known result.
run normalize patterns.csv --output normalised.csv
expect_status 0 "normalize"
printf '0,0.5,1,1\n0,0.5,1,0.05\n0,0.0125,0.025,0.025\n' >expected.csv
cmp -s expected.csv normalised.csv || fail "normalize wrote $(cat normalised.csv)"
# A number too small for a double reads as IEEE rounding gives it (here 0),
# not as out of range.
printf '1e-400,4,8\n2,6,9\n' >underflow.csv
printf '0,4,8\n2,6,9\n' >zero.csv
run normalize underflow.csv --output underflow_normalised.csv
expect_status 0 "normalize a number that underflows"
run normalize zero.csv --output zero_normalised.csv
cmp -s underflow_normalised.csv zero_normalised.csv || fail "1e-400 did not read as 0"
run normalize flowers.csv --output flowers_normalised.csv --label species
expect_status 0 "normalize --label"
expect_in flowers_normalised.csv "petal_length,petal_width,noise,spread,species" "normalize's header"

# regression: numeric targets scaled into the sigmoid's range and back.
run train sums.csv --model sums.bin --regression --hidden 8 --iterations 2000 --workers 2 \
  --validation 0.2 --curve sums.svg --quiet
expect_status 0 "train --regression"
expect_in sums.bin.json '"held_out": 10' "regression's held-out rows"
expect_in sums.bin.json '"validation_norma": ' "regression's held-out norma"
expect_in sums.svg ">validation norma (held-out rows)</text>" "regression's curve"
rsvg-convert sums.svg -o sums.png || fail "rsvg-convert cannot render the regression curve"
run evaluate sums.bin sums.csv --json
expect_status 0 "evaluate a regression model"
expect_in out.txt '"mean_absolute_error":' "regression report"
mae=$(sed -n 's/.*"mean_absolute_error":\([-0-9.eE+]*\).*/\1/p' out.txt)
awk -v m="$mae" 'BEGIN { exit !(m < 1.5) }' || fail "regression mean absolute error $mae (targets span 40)"
# R², the targets' and the one target's (here the same), against R² worked
# out from the predictions.
r2=$(json_number out.txt r2)
at_least "$r2" 0.95 || fail "regression R² $r2, expected at least 0.95"
expect_in out.txt "\"r2\":$r2}" "the target's R²"
run predict sums.bin sums.csv
cut -d, -f3 sums.csv | paste -d, - out.txt | awk -F, -v r="$r2" '
  { t[NR] = $1; p[NR] = $2; mean += $1 }
  END { mean /= NR; for (k = 1; k <= NR; ++k) { res += (t[k] - p[k])^2; dev += (t[k] - mean)^2 }
        d = 1 - res / dev - r; exit !(d < 1e-9 && d > -1e-9) }' ||
  fail "evaluate's R² $r2 is not 1 - residual / deviation of the predictions"
run evaluate sums.bin sums.csv
expect_in out.txt "R²        " "the text report's R²"
run predict sums.bin sums.csv
expect_status 0 "predict a regression model"
[ "$(wc -l <out.txt)" -eq 50 ] || fail "regression predict lines"
run info sums.bin
expect_status 0 "info on a regression model"
expect_in out.txt "(2 inputs, 2 weight layers, 1 output)" "info's counts in the singular"

# help reads for the command and every subcommand.
for command in "" train evaluate predict info normalize; do
  # shellcheck disable=SC2086
  run $command --help
  expect_status 0 "$command --help"
  expect_in out.txt "Usage:" "$command --help"
done
expect_in out.txt "spread" "normalize --help"
# No arguments at all: the usage --help prints, on stderr, and status 2.
run --help
cp out.txt usage.txt
run
expect_status 2 "no arguments"
cmp -s err.txt usage.txt || fail "no arguments: stderr is not the usage that --help prints"
[ -s out.txt ] && fail "no arguments: something went to stdout"
finish
