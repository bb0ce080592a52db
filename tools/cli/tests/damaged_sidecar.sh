#!/bin/sh
# A sidecar whose fields are damaged: evaluate and predict refuse it with
# status 2 and a message naming the file and the field, and write nothing.
. "$(dirname "$0")/lib.sh"

run train flowers.csv --model good.bin --iterations 20 --quiet
expect_status 0 "training the classifier"
run train sums.csv --model sums.bin --iterations 5 --regression --quiet
expect_status 0 "training the regression model"

# damage MODEL FIELD VALUE: MODEL's pair copied to damaged.bin with the
# sidecar's FIELD (dotted for a nested one) set to the JSON VALUE, or
# removed for the value "-".
damage() {
  cp "$1" damaged.bin
  /usr/bin/python3 - "$1.json" "$2" "$3" <<'PY' >damaged.bin.json
import json, sys
sidecar = json.load(open(sys.argv[1]))
*parents, last = sys.argv[2].split(".")
holder = sidecar
for name in parents:
    holder = holder[name]
if sys.argv[3] == "-":
    del holder[last]
else:
    holder[last] = json.loads(sys.argv[3])
json.dump(sidecar, sys.stdout, indent=2)
PY
}

# name | model | field | value | message
while IFS='|' read -r name model field value message; do
  [ -n "$name" ] || continue
  damage "$model" "$field" "$value"
  data=flowers.csv
  [ "$model" = sums.bin ] && data=sums.csv
  for command in "evaluate damaged.bin $data" "predict damaged.bin $data --output pred.csv"; do
    rm -f pred.csv
    # shellcheck disable=SC2086
    run $command
    expect_status 2 "$name ($command)"
    expect_in err.txt "damaged.bin.json: not a valid sidecar file: $message" "$name ($command)"
    if [ -e pred.csv ]; then fail "$name: predict wrote its output"; fi
  done
done <<'CASES'
empty scaling.high|good.bin|scaling.high|[]|"scaling.high" holds 0 values where there are 3 scaled columns
short scaling.low|good.bin|scaling.low|[0.5, 1]|"scaling.low" holds 2 values where there are 3 scaled columns
scaling high below low|good.bin|scaling.high|[0, 0, -1]|"scaling.high" is below "low"
scaling bound not a number|good.bin|scaling.low|[0, null, 1]|"scaling.low" holds a null, not a finite number
unknown scaling|good.bin|scaling.kind|"zscore"|"scaling.kind" is not minmax, centred, table or none
table scaling with column bounds|good.bin|scaling.kind|"table"|"scaling.low" holds 3 values where there is one scaled column
empty target_scaling.low|sums.bin|target_scaling.low|[]|"target_scaling.low" holds 0 values where there is one scaled column
long target_scaling.high|sums.bin|target_scaling.high|[1, 2]|"target_scaling.high" holds 2 values where there is one scaled column
other network range|sums.bin|target_scaling.network_high|2|"target_scaling.network_high" is not 1
no target scaling|sums.bin|target_scaling|-|"target_scaling" is missing
smallest int column|good.bin|input_columns|[-2147483648, 2, 3]|"input_columns" holds -2147483648, not a whole number from 1 to 4
huge column|good.bin|input_columns|[1e308, 2, 3]|"input_columns" holds 1e+308, not a whole number from 1 to 4
column past the table|good.bin|input_columns|[1, 2, 5]|"input_columns" holds 5, not a whole number from 1 to 4
column as text|good.bin|input_columns|["1", 2, 3]|"input_columns" holds a string, not a whole number
label among the inputs|good.bin|label_columns|[3]|"label_columns" names column 3 twice or as an input and a label
input columns not a list|good.bin|input_columns|{}|"input_columns" is not a list
no label column|good.bin|label_columns|[]|"label_columns" does not hold exactly one column
fewer classes than outputs|good.bin|classes|["a", "b"]|"layers" ends in 3 outputs, but the classes are 2
a class twice|good.bin|classes|["a", "b", "a"]|"classes" holds a class twice
fewer columns|good.bin|columns|["x", "y"]|"input_columns" holds 3, not a whole number from 1 to 2
layers of other inputs|good.bin|layers|[4, 32, 3]|"layers" starts with 4 inputs, but the input columns and scaling give 3
negative layer|good.bin|layers|[3, -32, 3]|"layers" holds -32, not a whole number from 1
unknown task|good.bin|task|"clustering"|"task" is neither "classification" nor "regression"
header not a flag|good.bin|header|"yes"|"header" is not true or false
negative model size|good.bin|model_bytes|-1|"model_bytes" is not a whole number of 0 or more
digest not hex|good.bin|model_fnv1a64|"zz"|"model_fnv1a64" is not 16 hex digits
no training record|good.bin|training|-|"training" is missing
CASES

# Hidden layers that differ from the model's.
damage good.bin layers "[3, 31, 3]"
run evaluate damaged.bin flowers.csv
expect_status 2 "other hidden layers"
expect_in err.txt "damaged.bin.json: describes a network of layers 3-31-3, but damaged.bin has 3-32-3" "other hidden layers"

# Not an object at all.
echo '[1, 2]' >damaged.bin.json
run predict damaged.bin flowers.csv
expect_status 2 "a sidecar that is a list"
expect_in err.txt "damaged.bin.json: not a valid sidecar file: it is not a JSON object" "a sidecar that is a list"

# A change that leaves every field valid is told by the sidecar's digest;
# without the digest (sidecars written before it, or one taken out to use
# an edited sidecar) the fields alone are checked.
damage good.bin scaling.low "[0.5, 0, 0]"
run evaluate damaged.bin flowers.csv
expect_status 2 "a valid but changed scaling"
expect_in err.txt "damaged.bin.json: not a valid sidecar file: \"sidecar_fnv1a64\" does not match the content" \
  "a valid but changed scaling"
damage good.bin sidecar_fnv1a64 -
run evaluate damaged.bin flowers.csv
expect_status 0 "a sidecar without its digest"
/usr/bin/python3 -c 'import json, sys; json.dump(json.load(open(sys.argv[1])), open(sys.argv[2], "w"), indent=5, sort_keys=True)' \
  good.bin.json damaged.bin.json
run evaluate damaged.bin flowers.csv
expect_status 0 "a sidecar with other spacing and field order"

# The undamaged pairs still work.
run evaluate good.bin flowers.csv
expect_status 0 "evaluating the good classifier"
run predict sums.bin sums.csv
expect_status 0 "predicting with the good regression model"
finish
