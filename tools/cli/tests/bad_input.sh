#!/bin/sh
# Every kind of bad input ends with status 2, a message naming the file and
# the place in it, and no output written; an existing model is kept.
. "$(dirname "$0")/lib.sh"

# A good model and one with two inputs, for the model cases.
run train flowers.csv --model good.bin --iterations 20 --quiet
expect_status 0 "training the good model"
run train sums.csv --model other.bin --iterations 5 --regression --quiet
expect_status 0 "training the other model"
head -c 700 good.bin >truncated.bin
cp good.bin.json truncated.bin.json
# One byte of a weight changed: the copies in the file disagree.
cp good.bin flipped.bin
printf '\377' | dd of=flipped.bin bs=1 seek=100 conv=notrunc 2>/dev/null
cp good.bin.json flipped.bin.json
cp good.bin nosidecar.bin
cp good.bin stranger.bin
cp other.bin.json stranger.bin.json
cp good.bin misfit.bin
sed 's/"model_bytes": [0-9]*/"model_bytes": 1/' good.bin.json >misfit.bin.json
mkdir folder.csv
# Values whose range overflows a double, and a model trained on a tiny
# range that a far value cannot be scaled into.
printf 'length,width,kind\n1,2,a\n1e308,4,b\n-1e308,6,a\n' >wide_span.csv
printf 'x,y\n1,1e308\n2,-1e308\n3,0\n' >wide_targets.csv
printf 'length,width,kind\n1e-300,1,a\n2e-300,2,b\n3e-300,3,a\n' >tiny_range.csv
printf 'length,width\n1e-300,1\n1e300,2\n' >far_value.csv
printf 'a,b\n3,3\n3,3\n' >constant.csv
# Files that are not CSV text: compressed, a model, a row of one field.
gzip -c flowers.csv >flowers.csv.gz
printf 'a,b,kind\n1,2,x\n3\n' >one_field.csv
printf ',,\n,,\n' >empty_fields.csv
# A text column, such as names: train tells how to leave it out.
printf 'id,name,length,kind\n1,ann,2,a\n2,bob,3,b\n3,cy,4,a\n' >text_column.csv
# Headers that hold numbers, read as data by the guess: pandas' frame with
# its index, and names beside years.
printf ',0,1,kind\n0,1,2,a\n1,3,4,b\n2,5,6,a\n' >index_header.csv
printf 'name,1990,1991,kind\nann,1,2,a\nbob,3,4,b\ncy,5,6,a\n' >year_header.csv
# R's missing value, inside a column and on its first row.
printf 'length,width,kind\n1,2,a\n3,NA,b\n5,6,a\n' >r_missing.csv
printf 'length,width,kind\n1,NA,a\n3,4,b\n5,6,a\n' >r_missing_first.csv
run train tiny_range.csv --model tiny.bin --iterations 5 --quiet
expect_status 0 "training the tiny-range model"
# Text that messages must show escaped and cut: a NUL, a terminal escape, a
# 10 MB field; and UTF-16 text, with and without a byte-order mark.
printf 'length,width,kind\n1,2,a\n3,4\0zz,b\n5,6,a\n' >nul_field.csv
printf 'length,width,kind\n1,2,a\n3,\033[31mred,b\n5,6,a\n' >escape_field.csv
{ printf 'length,width,kind\n1,2,a\n3,'; head -c 10485760 /dev/zero | tr '\0' 7; printf 'x,b\n5,6,a\n'; } >long_field.csv
iconv -f UTF-8 -t UTF-16 flowers.csv >utf16_mark.csv
# Latin-1 text where the sidecar needs UTF-8: a class label, a header name.
printf 'length,width,kind\n1,2,a\n3,4,caf\351\n5,6,a\n' >latin1_label.csv
printf 'length,w\351dth,kind\n1,2,a\n3,4,b\n5,6,a\n' >latin1_header.csv
iconv -f UTF-8 -t UTF-16LE flowers.csv >utf16_plain.csv

# name | arguments | message | file that must not appear
while IFS='|' read -r name args message output; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2086
  run $args
  expect_status 2 "$name"
  expect_in err.txt "$message" "$name"
  [ "$(wc -c <err.txt)" -lt 400 ] || fail "$name: a message of $(wc -c <err.txt) bytes"
  if [ -n "$output" ] && { [ -e "$output" ] || [ -e "$output.json" ]; }; then
    fail "$name: $output was written"
  fi
  [ -z "$output" ] || rm -f "$output" "$output.json"
  if ls | grep -q '\.tmp-'; then fail "$name: a temporary file was left"; fi
done <<'CASES'
missing file|train nothing.csv --model out.bin|cannot open nothing.csv|out.bin
unreadable file|train folder.csv --model out.bin|folder.csv|out.bin
compressed file|train flowers.csv.gz --model out.bin|flowers.csv.gz, line 1: the file is gzip-compressed; unpack it first|out.bin
model file as data|predict good.bin good.bin --output pred.csv|good.bin, line 1: the file holds binary data (NUL bytes), not CSV text|pred.csv
row of one field|train one_field.csv --model out.bin|one_field.csv, line 3, column 2: 1 field where line 1 has 3|out.bin
ragged row|train ragged.csv --model out.bin|ragged.csv, line 4, column 3: 2 fields where line 1 has 3|out.bin
semicolons for commas|train semicolons.csv --model out.bin|semicolons.csv, line 1: the line is one field holding semicolons; fields must be separated by commas|out.bin
tabs for commas|predict good.bin tabs.csv --output pred.csv|tabs.csv, line 1: the line is one field holding tabs; fields must be separated by commas|pred.csv
semicolons and decimal commas|train decimal_commas.csv --model out.bin|decimal_commas.csv, line 1: the line is one field holding semicolons; fields must be separated by commas|out.bin
semicolons and a comma ending each line|train semicolons_trailing.csv --model out.bin|semicolons_trailing.csv, line 1: the line is one field holding semicolons; fields must be separated by commas|out.bin
not a number|train not_a_number.csv --model out.bin|not_a_number.csv, line 3, column 2 ("width"): "abc" is not a number|out.bin
header with an empty name read as data|train index_header.csv --model out.bin|index_header.csv, line 1, column 1: missing value; if line 1 is a header, give --header yes|out.bin
header of names and years read as data|train year_header.csv --model out.bin|year_header.csv, line 1, column 1: "name" is not a number; give --ignore 1 to leave the column out; if line 1 is a header, give --header yes|out.bin
missing value written by R|train r_missing.csv --model out.bin|r_missing.csv, line 3, column 2 ("width"): "NA" is not a number (R writes missing values as NA)|out.bin
missing value written by R, first row|train r_missing_first.csv --model out.bin|r_missing_first.csv, line 2, column 2 ("width"): "NA" is not a number (R writes missing values as NA); give --ignore 2 to leave the column out|out.bin
a text column|train text_column.csv --model out.bin|text_column.csv, line 2, column 2 ("name"): "ann" is not a number; give --ignore 2 to leave the column out|out.bin
number out of range|train out_of_range.csv --model out.bin|out_of_range.csv, line 3, column 1 ("length"): "1e400" is beyond the range of a double|out.bin
infinite number|train infinite.csv --model out.bin|infinite.csv, line 3, column 2 ("width"): "-inf" is not a finite number|out.bin
missing value|train missing_value.csv --model out.bin|missing_value.csv, line 4, column 1 ("length"): missing value|out.bin
empty file|train empty.csv --model out.bin|empty.csv, line 1: the file is empty|out.bin
header only|train header_only.csv --model out.bin|header_only.csv, line 2: no data rows|out.bin
empty fields only, no header|train empty_fields.csv --model out.bin --header no|empty_fields.csv: no data rows, only lines of empty fields|out.bin
no such label name|train flowers.csv --model out.bin --label colour|flowers.csv, line 1: there is no column "colour"|out.bin
no such label index|train flowers.csv --model out.bin --label 9|flowers.csv, line 1: there is no column 9|out.bin
one class only|train one_class.csv --model out.bin|one_class.csv, line 2, column 3 ("kind") to line 4: every row has the class "a"|out.bin
bad option value|train flowers.csv --model out.bin --iterations 0|--iterations|out.bin
NaN learning rate|train flowers.csv --model out.bin --learning-rate nan|--learning-rate: "nan" is not a finite number|out.bin
NaN weight decay|train flowers.csv --model out.bin --weight-decay nan|--weight-decay: "nan" is not a finite number|out.bin
NaN tolerance|train flowers.csv --model out.bin --tolerance nan|--tolerance: "nan" is not a finite number|out.bin
NaN validation share|train flowers.csv --model out.bin --validation nan|--validation: "nan" is not a finite number|out.bin
NaN initial range|train flowers.csv --model out.bin --init-range nan|--init-range: "nan" is not a finite number|out.bin
validation share too large|train flowers.csv --model out.bin --validation 0.95|--validation: "0.95" must be at least 0 and at most 0.9|out.bin
negative tolerance|train flowers.csv --model out.bin --tolerance -1|--tolerance: "-1" must be at least 0|out.bin
learning rate beyond a double|train flowers.csv --model out.bin --learning-rate 1e400|--learning-rate: "1e400" is beyond the range of a double (magnitudes up to 1.7976931348623157e+308)|out.bin
learning rate that rounds to 0|train flowers.csv --model out.bin --learning-rate 1e-400|--learning-rate: "1e-400" (rounds to 0) must be above 0|out.bin
truncated model (info)|info truncated.bin|truncated.bin: not a valid model file: the file ends inside|
truncated model (evaluate)|evaluate truncated.bin flowers.csv|truncated.bin: not a valid model file|
truncated model (predict)|predict truncated.bin flowers.csv --output pred.csv|truncated.bin: not a valid model file|pred.csv
changed weight|info flipped.bin|flipped.bin: not a valid model file: layer 2's|
model without sidecar|evaluate nosidecar.bin flowers.csv|nosidecar.bin.json: the model has no sidecar file|
sidecar of other counts|predict stranger.bin flowers.csv --output pred.csv|stranger.bin.json: describes a network of 2 inputs and 1 outputs, but stranger.bin has 3 and 3|pred.csv
sidecar of another model|evaluate misfit.bin flowers.csv|misfit.bin.json: was written for another model file than misfit.bin|
input column missing|predict good.bin one_class.csv --output pred.csv|one_class.csv, line 1: there is no column "petal_length", which the model takes as an input|pred.csv
unknown class|evaluate good.bin unknown_class.csv|unknown_class.csv, line 3, column 4 ("species"): class "rose" is not one the model was trained on|
not a number for a model|predict other.bin not_a_number.csv --output pred.csv|not_a_number.csv, line 3, column 2 ("width"): "abc" is not a number|pred.csv
NUL in a field|train nul_field.csv --model out.bin|nul_field.csv, line 3, column 2 ("width"): "4\x00zz" is not a number|out.bin
escape sequence in a field|train escape_field.csv --model out.bin|escape_field.csv, line 3, column 2 ("width"): "\x1b[31mred" is not a number|out.bin
10 MB field|train long_field.csv --model out.bin|long_field.csv, line 3, column 2 ("width"): "7777777777777777777777777777777777777777777777777777777777777777"... (10485761 bytes) is not a number|out.bin
UTF-16 with a byte-order mark|train utf16_mark.csv --model out.bin|utf16_mark.csv, line 1: the file is UTF-16 text (it starts with a UTF-16 byte-order mark)|out.bin
UTF-16 without a byte-order mark|predict good.bin utf16_plain.csv --output pred.csv|utf16_plain.csv, line 1: the file is UTF-16 text|pred.csv
Latin-1 class label|train latin1_label.csv --model out.bin|latin1_label.csv, line 3, column 3 ("kind"): the label "caf\xe9" is not UTF-8 text (byte 0xE9 at offset 3); save the file as UTF-8|out.bin
Latin-1 header name|train latin1_header.csv --model out.bin|latin1_header.csv, line 1, column 2: the header name "w\xe9dth" is not UTF-8 text (byte 0xE9 at offset 1)|out.bin
range beyond a double|train wide_span.csv --model out.bin|wide_span.csv, column 1 ("length"): the values span more than the largest double (from -1e+308 on line 4 to 1e+308 on line 3), so they cannot be scaled|out.bin
range beyond a double (table scaling)|train wide_span.csv --model out.bin --scaling table|wide_span.csv: the inputs span more than the largest double (from -1e+308 on line 4, column 1 to 1e+308 on line 3, column 1)|out.bin
targets' range beyond a double|train wide_targets.csv --model out.bin --regression|wide_targets.csv, column 2 ("y"): the values span more than the largest double|out.bin
value too far outside the training range|predict tiny.bin far_value.csv --output pred.csv|far_value.csv, line 3, column 1 ("length"): "1e300" is too far outside the training range to be scaled|pred.csv
range beyond a double to normalise|normalize wide_span.csv --output normalised.csv --label kind|wide_span.csv: the inputs span more than the largest double (from -1e+308 on line 4, column 1 to 1e+308 on line 3, column 1)|normalised.csv
constant table to normalise|normalize constant.csv --output normalised.csv|constant.csv, line 2 to line 3: every value of the table is the same|normalised.csv
CSV file for a model|predict flowers.csv good.bin|flowers.csv: not a valid model file: it begins with text, "petal_length,petal_width,noise,species", as a CSV file does (at byte 0 of|
CSV file for a model to inspect|info flowers.csv|flowers.csv: not a valid model file: it begins with text|
probabilities of a regression model|predict other.bin sums.csv --probabilities --output pred.csv|--probabilities: other.bin is a regression model, which has no classes|pred.csv
usage: a required option|train flowers.csv|trelvox: --model is required|
usage: a fraction for a count|train flowers.csv --model out.bin --iterations 2.5|trelvox: --iterations: "2.5" is not a whole number from 1 to 1000000|out.bin
usage: no workers|train flowers.csv --model out.bin --workers 0|trelvox: --workers: "0" is not a whole number from 1 to 65536|out.bin
usage: a negative seed|train flowers.csv --model out.bin --seed -1|trelvox: --seed: "-1" is not a whole number from 0 to 4294967295|out.bin
usage: an option of another command, in order|evaluate good.bin flowers.csv --ignore noise|trelvox: The following arguments were not expected: --ignore noise|
usage: a misspelt command|trian flowers.csv --model out.bin|trelvox: "trian" is not a command: train, evaluate, predict, info or normalize|out.bin
usage: no command|--quiet|trelvox: a command must come first: train, evaluate, predict, info or normalize|
CASES

# File names that are not UTF-8 (Linux allows any bytes; Windows names are
# UTF-16): the data file's is recorded with U+FFFD in the sidecar, the
# model's, which the library cannot save by, is refused before training.
if [ -z "$TRELVOX_RUNNER" ]; then
  latin1=$(printf 'fl\351wers')
  cp flowers.csv "$latin1.csv"
  run train "$latin1.csv" --model latin1_data.bin --iterations 5 --quiet
  expect_status 0 "training on a file whose name is not UTF-8"
  expect_in latin1_data.bin.json "$(printf '"data": "fl\357\277\275wers.csv"')" "the sidecar's data file name"
  run train flowers.csv --model "$latin1.bin" --iterations 5 --quiet
  expect_status 2 "a model name that is not UTF-8"
  expect_in err.txt '--model "fl\xe9wers.bin": the file name is not UTF-8 text' "a model name that is not UTF-8"
  if ls | grep -q 'wers\.bin'; then fail "a model name that is not UTF-8: a file was left"; fi
fi

# A pipe of endless bytes (as /dev/zero gives them) is refused at its first
# bytes: the writer of 100 MB is cut off instead of read whole into memory.
# name | arguments (the pipe is feed) | what the writer sends | message
if [ -z "$TRELVOX_RUNNER" ]; then
  cp good.bin piped.bin
  ln -s feed piped.bin.json
  while IFS='|' read -r name args source message; do
    rm -f feed && mkfifo feed
    sh -c "$source" >feed &
    writer=$!
    # shellcheck disable=SC2086
    run $args
    # A writer still running is one the command never opened the pipe for.
    kill "$writer" 2>/dev/null
    wait "$writer"
    [ $? -ne 0 ] || fail "$name: the command read all 100 MB"
    expect_status 2 "$name"
    expect_in err.txt "$message" "$name"
  done <<'CASES'
zeros as a model|info feed|head -c 100000000 /dev/zero|feed: not a valid model file: the input count is 0
a model followed by zeros|info feed|cat good.bin; head -c 100000000 /dev/zero|feed: not a valid model file: bytes follow the last worker (at byte
zeros as a sidecar|evaluate piped.bin flowers.csv|head -c 100000000 /dev/zero|piped.bin.json: not a valid sidecar file
zeros as CSV rows|predict good.bin feed|head -c 100000000 /dev/zero|feed, line 1: the line is longer than 64 MiB; this is not a CSV table
CASES
  rm -f feed piped.bin piped.bin.json
fi

# A training that diverges fails and saves nothing: norma turns NaN on the
# way, or the last step overflows weights while its norma is still finite.
# (Inputs to 0..1: centred ones saturate every unit at these rates, and the
# weights stay finite.)
while IFS='|' read -r name args; do
  # shellcheck disable=SC2086
  run train flowers.csv --model diverged.bin --workers 2 --quiet --scaling minmax $args
  expect_status 1 "$name"
  expect_in err.txt "training diverged" "$name"
  expect_in err.txt "nothing was saved" "$name"
  if [ -e diverged.bin ] || [ -e diverged.bin.json ] || ls | grep -q '\.tmp-'; then fail "$name: a file was left"; fi
done <<'CASES'
norma NaN|--learning-rate 1e308 --iterations 20
weights overflow in the last step|--learning-rate 1.7e308 --iterations 3 --weight-decay 0
initial weights overflow|--init-range 1e308 --iterations 5
CASES

# A failed run leaves an existing model and its sidecar as they were.
cp good.bin kept.bin
cp good.bin.json kept.bin.json
run train ragged.csv --model kept.bin
expect_status 2 "failed run over an existing model"
cmp -s good.bin kept.bin || fail "a failed run changed the existing model"
cmp -s good.bin.json kept.bin.json || fail "a failed run changed the existing sidecar"

# An output that is an input of the same run (by name or through a link)
# is refused before anything is written: the data stays as it was.
cp flowers.csv data.csv
ln -s data.csv linked.csv
# option's message | arguments
while IFS='|' read -r message args; do
  # shellcheck disable=SC2086
  run $args
  expect_status 2 "$args"
  expect_in err.txt "$message" "$args"
  cmp -s flowers.csv data.csv || fail "$args replaced the data"
  cp flowers.csv data.csv
done <<'CASES'
--model: data.csv is the data file; give another name|train data.csv --model data.csv --iterations 5
--model: linked.csv is the data file; give another name|train data.csv --model linked.csv --iterations 5
--curve: data.csv is the data file; give another name|train data.csv --model out.bin --curve data.csv --iterations 5
--output: data.csv is the data file; give another name|predict good.bin data.csv --output data.csv
--output: good.bin is the model file; give another name|predict good.bin data.csv --output good.bin
--output: data.csv is the data file; give another name|normalize data.csv --output data.csv --label species
CASES
cmp -s good.bin kept.bin || fail "predict --output replaced the model"
finish
