#!/bin/sh
# How train, evaluate and predict read a table: whether its first line is a
# header (--header, and the warning when a guess may be wrong), columns left
# out (--ignore), and numeric class labels compared as numbers.
. "$(dirname "$0")/lib.sh"

# expect_line FILE LINE WHAT: the file has the whole line.
expect_line() {
  grep -qxF -- "$2" "$1" || fail "$3: $1 lacks the line \"$2\""
}
expect_no() {
  grep -qF -- "$2" "$1" && fail "$3: $1 has \"$2\""
}

# The flowers with numbered columns and classes, as pandas writes a frame
# with integer column names; and with a named label column.
{ echo 0,1,2,3; tail -n +2 flowers.csv | sed 's/setosa$/0/; s/versicolor$/1/; s/virginica$/2/'; } >pandas.csv
{ echo 0,1,2,label; tail -n +2 pandas.csv; } >pandas_label.csv
# A header of numbers (years, say) and a label name: the first line is
# data by the guess, and its label is on no other line.
{ echo 1990,1991,1992,species; tail -n +2 flowers.csv; } >number_name.csv
warning="is read as data, but it may be a header"

# file | options | warning's reason (empty: no warning) | the training line's rows
while IFS='|' read -r file options reason rows; do
  [ -n "$file" ] || continue
  # shellcheck disable=SC2086
  run train "$file" --model guess.bin --iterations 5 --workers 2 $options
  expect_status 0 "train $file $options"
  if [ -n "$reason" ]; then
    expect_in err.txt "trelvox: warning: $file, line 1 $warning: $reason; give --header yes if it is one" \
      "train $file $options"
  else
    expect_no err.txt "$warning" "train $file $options"
  fi
  expect_in err.txt "on $rows rows" "train $file $options"
done <<'CASES'
pandas.csv||its fields count 0, 1, 2, ... as the column names of a pandas frame do|61
pandas.csv|--header yes||60
pandas.csv|--header no||61
pandas_label.csv||its fields count 0, 1, 2, ... as the column names of a pandas frame do|61
number_name.csv||its label "species" is on no other line|61
number_name.csv|--header yes||60
flowers.csv|||60
flowers.csv|--header auto||60
CASES

# Numbers as classes may be values meant for --regression: labels that are
# not whole numbers, or more than 20 classes, get a warning.
awk -F, 'NR > 1 { print $1 "," $2 "," NR % 30 }' flowers.csv >many_classes.csv
# warnings COMMAND OPTIONS END: runs the command with the options on each
# case of the table on standard input, file | more options | the warning's
# start, which END follows (empty start: no warning that holds END).
warnings() {
  while IFS='|' read -r file options start; do
    [ -n "$file" ] || continue
    # shellcheck disable=SC2086
    run $1 "$file" $2 $options
    expect_status 0 "$1 $file $options"
    if [ -n "$start" ]; then
      expect_in err.txt "trelvox: warning: $file, $start$3" "$1 $file $options"
    else
      expect_no err.txt "$3" "$1 $file $options"
    fi
  done
}
training="--model warned.bin --iterations 5 --workers 2"
warnings train "$training" "; if they are values to predict, give --regression" <<'CASES'
flowers.csv|--label petal_width --ignore species|column 2 ("petal_width"): the classes are 19 numbers, not all whole
flowers.csv|--ignore species,noise|column 2 ("petal_width"): the classes are 19 numbers, not all whole
flowers.csv|--ignore species|
many_classes.csv||column 3: the classes are 30 numbers
pandas.csv|--header yes|
flowers.csv|--label petal_width --ignore species --regression|
flowers.csv||
CASES
run train flowers.csv --model quiet.bin --iterations 5 --workers 2 --ignore species,noise --quiet
[ -s err.txt ] && fail "train --quiet printed the warning on numbers as classes"

run train pandas.csv --model pandas.bin --iterations 300 --workers 2 --header yes --quiet
expect_status 0 "train pandas.csv --header yes"
tr -d ' \n' <pandas.bin.json | grep -qF '"columns":["0","1","2","3"]' || fail "the numbered header's names"
run train pandas.csv --model quiet.bin --iterations 5 --workers 2 --quiet
[ -s err.txt ] && fail "train --quiet printed a warning"

# evaluate and predict warn as well; evaluate's unknown class points at --header.
run predict pandas.bin pandas.csv
expect_status 0 "predict on a numbered header"
expect_in err.txt "pandas.csv, line 1 $warning: its fields count 0, 1, 2" "predict's warning"
[ "$(wc -l <out.txt)" -eq 61 ] || fail "predict read the numbered header as a row"
run predict pandas.bin pandas.csv --header yes
expect_no err.txt "$warning" "predict --header yes"
[ "$(wc -l <out.txt)" -eq 60 ] || fail "predict --header yes printed $(wc -l <out.txt) lines"
run evaluate pandas.bin pandas_label.csv
expect_status 2 "evaluate with the label's name on line 1"
expect_in err.txt 'pandas_label.csv, line 1, column 4: class "label" is not one the model was trained on; if line 1 is a header, give --header yes' \
  "evaluate's unknown class on line 1"
# A first line whose label alone is not a class of the model may be names;
# a file whose labels are all foreign to the model (text classes for a model
# of numbered ones) is data, and the error names the model's classes.
run train flowers.csv --model text.bin --iterations 5 --workers 2 --quiet
tail -n +2 flowers.csv >text_labels.csv
{ echo 1990,1991,1992,species; tail -n +2 flowers.csv; } >named_label.csv
# model | file | warning's reason (empty: none) | error
while IFS='|' read -r model file reason message; do
  [ -n "$model" ] || continue
  run evaluate "$model" "$file"
  expect_status 2 "evaluate $model $file"
  if [ -n "$reason" ]; then
    expect_in err.txt "$file, line 1 $warning: $reason; give --header yes if it is one" "evaluate $model $file"
  else
    expect_no err.txt "$warning" "evaluate $model $file"
  fi
  expect_in err.txt "$message" "evaluate $model $file"
done <<'CASES'
pandas.bin|text_labels.csv||text_labels.csv, line 1, column 4: class "virginica" is not one the model was trained on (its classes: "0", "1" and "2")
text.bin|named_label.csv|its label "species" is not a class of the model, and every other line's is|named_label.csv, line 1, column 4: class "species" is not one the model was trained on; if line 1 is a header, give --header yes
CASES
run normalize pandas.csv --output normalised.csv --header yes
expect_status 0 "normalize --header yes"
expect_in normalised.csv "0,1,2,3,spread" "normalize's numbered header"
run train flowers.csv --model none.bin --header no
expect_status 2 "train --header no on a named header"
expect_in err.txt 'flowers.csv, line 1, column 1: "petal_length" is not a number' "train --header no"
run train flowers.csv --model none.bin --header maybe
expect_status 2 "train --header maybe"
expect_in err.txt "--header" "train --header maybe"

# Numeric labels are compared as numbers: 0.0 is the class 0, in training
# and against a model.
sed '1!s/,\([0-2]\)$/,\1.0/' pandas.csv >decimal.csv
run evaluate pandas.bin pandas.csv --header yes --json
expect_status 0 "evaluate on the training labels"
accuracy=$(json_number out.txt accuracy)
run evaluate pandas.bin decimal.csv --header yes --json
expect_status 0 "evaluate with labels written 0.0, 1.0, 2.0"
[ "$(json_number out.txt accuracy)" = "$accuracy" ] ||
  fail "labels written 0.0 score $(json_number out.txt accuracy), as 0 $accuracy"
awk 'NR % 2 == 0 { sub(/\.0$/, "") } { print }' decimal.csv >mixed.csv
run train mixed.csv --model mixed.bin --iterations 5 --workers 2 --header yes
expect_status 0 "train on labels written 1 and 1.0"
expect_in err.txt "trelvox: training 3-32-3 on 60 rows" "labels 1 and 1.0 are one class"

# --ignore: an ID and a text column left out by name or by 1-based index
# give the model of the table without them.
awk -F, 'NR == 1 { print "id,state," $0; next } { print NR - 1 ",\"Alabama, AL\"," $0 }' flowers.csv >states.csv
run train flowers.csv --model plain.bin --iterations 50 --workers 2 --quiet
expect_status 0 "train on the flowers"
run train states.csv --model states.bin --iterations 50 --workers 2 --quiet
expect_status 2 "train with a text column"
expect_in err.txt 'states.csv, line 2, column 2 ("state"): "Alabama, AL" is not a number' "a text column"
for ignore in id,state 1,2 state,1; do
  run train states.csv --model ignored.bin --iterations 50 --workers 2 --quiet --ignore "$ignore"
  expect_status 0 "train --ignore $ignore"
  cmp -s plain.bin ignored.bin || fail "--ignore $ignore gave another model than the table without them"
done
tr -d ' \n' <ignored.bin.json | grep -qF '"ignored_columns":[2,1]' || fail "the sidecar's ignored columns"
run evaluate ignored.bin states.csv --json
expect_status 0 "evaluate on the table with the ignored columns"
[ "$(json_number out.txt patterns)" = 60 ] || fail "evaluate with ignored columns"
# predict finds the model's inputs by name and passes over the others.
run predict plain.bin flowers.csv
cp out.txt plain_predictions.txt
run predict plain.bin states.csv
expect_status 0 "predict on the table with an ID and a text column"
cmp -s out.txt plain_predictions.txt || fail "predict with an ID and a text column: $(head -3 out.txt)"
# --keep copies columns before each prediction, under a header when the
# file has one.
{ echo 'id,state,label'; awk '{ print NR ",\"Alabama, AL\"," $0 }' plain_predictions.txt; } >kept_expected.txt
run predict plain.bin states.csv --keep id,state
expect_status 0 "predict --keep id,state"
cmp -s out.txt kept_expected.txt || fail "predict --keep id,state wrote $(head -3 out.txt)"
run train flowers.csv --model width.bin --label petal_width --ignore species --regression --iterations 5 --quiet
# model | file | options | the first line | lines
while IFS='|' read -r model file options first lines; do
  [ -n "$model" ] || continue
  # shellcheck disable=SC2086
  run predict "$model" "$file" $options
  expect_status 0 "predict $model $file $options"
  [ "$(head -1 out.txt)" = "$first" ] || fail "predict $model $file $options began with $(head -1 out.txt)"
  [ "$(wc -l <out.txt)" -eq "$lines" ] || fail "predict $model $file $options wrote $(wc -l <out.txt) lines"
done <<'CASES'
plain.bin|states.csv|--keep 1 --probabilities|id,label,setosa,versicolor,virginica|61
plain.bin|text_labels.csv|--keep 3|0,virginica|60
plain.bin|text_labels.csv|--keep 3 --probabilities|column 3,label,setosa,versicolor,virginica|61
width.bin|states.csv|--keep id|id,petal_width|61
CASES
run predict plain.bin states.csv --keep colour --output kept.csv
expect_status 2 "predict --keep colour"
expect_in err.txt 'states.csv, line 1: there is no column "colour"' "predict --keep colour"
[ -e kept.csv ] && fail "predict --keep colour wrote its output"
# Without --label the label is the last column not left out.
awk -F, '{ print $0 ",note" }' flowers.csv >noted.csv
run train noted.csv --model noted.bin --iterations 5 --workers 2 --ignore 5
expect_status 0 "train --ignore on the last column"
expect_in err.txt "trelvox: training 3-32-3 on 60 rows" "the label beside an ignored last column"

# A spreadsheet's rows of empty fields after the last filled row are no rows;
# one between filled rows is a row of missing values.
run train flowers.csv --model filled.bin --iterations 5 --workers 2 --quiet
{ cat flowers.csv; echo ',,,'; printf ' , ,,\r\n'; } >trailing_empty.csv
{ head -3 flowers.csv; echo ',,,'; tail -n +4 flowers.csv; } >inner_empty.csv
run train trailing_empty.csv --model trailing.bin --iterations 5 --workers 2 --quiet
expect_status 0 "train with empty rows at the end"
cmp -s filled.bin trailing.bin || fail "empty rows at the end changed the model"
run train inner_empty.csv --model inner.bin --iterations 5 --workers 2 --quiet
expect_status 2 "train with an empty row inside"
expect_in err.txt 'inner_empty.csv, line 4, column 1 ("petal_length"): missing value' "an empty row inside"

# normalize --ignore leaves the columns out of the table and its output,
# as train does.
run normalize flowers.csv --output plain.csv --label species
expect_status 0 "normalize the flowers"
for ignore in id,state 1,2 state,1; do
  run normalize states.csv --output ignored.csv --label species --ignore "$ignore"
  expect_status 0 "normalize --ignore $ignore"
  cmp -s plain.csv ignored.csv || fail "normalize --ignore $ignore gave $(head -2 ignored.csv)"
done

# A model of two targets takes a file with one of them, or none, in predict,
# which needs the inputs alone; evaluate names the target that is missing.
run train flowers.csv --model sizes.bin --label petal_length,petal_width --ignore species --regression \
  --iterations 5 --quiet
expect_status 0 "train on two targets"
run predict sizes.bin flowers.csv
cp out.txt sizes_predictions.txt
cut -d, -f1,3,4 flowers.csv >one_target.csv
cut -d, -f3 flowers.csv >no_target.csv
cut -d, -f1-3 flowers.csv >no_species.csv
for file in one_target.csv no_target.csv; do
  run predict sizes.bin "$file"
  expect_status 0 "predict on $file"
  cmp -s out.txt sizes_predictions.txt || fail "predict on $file: $(head -3 out.txt)"
done
# model | file | message
while IFS='|' read -r model file message; do
  [ -n "$model" ] || continue
  run evaluate "$model" "$file"
  expect_status 2 "evaluate $model $file"
  expect_in err.txt "$file, line 1: $message" "evaluate $model $file"
done <<'CASES'
sizes.bin|one_target.csv|there is no column "petal_width", which the model takes as a target; evaluate needs every target (predict does not)
sizes.bin|no_target.csv|there are no columns "petal_length", "petal_width", which the model takes as targets
plain.bin|no_species.csv|there is no column "species", which the model takes as its label; evaluate needs it (predict does not)
CASES

# An input column holding the row numbers, each once, is likely an ID or the
# row names that R's write.csv and pandas' to_csv write (their header name
# empty); sorted or shuffled, from 0 or 1. A repeated number, a short table
# or --quiet: no warning.
awk 'NR == 1 { print "," $0; next } { print NR - 2 "," $0 }' flowers.csv >index.csv
{ head -1 index.csv; tail -n +2 index.csv | tac; } >shuffled_index.csv
awk -F, 'NR == 3 { $1 = 1 } { print }' OFS=, states.csv >repeated_id.csv
head -9 index.csv >short_index.csv
tail -n +2 index.csv >bare_index.csv
ids="; give --ignore 1 if it is not an input"
warnings train "$training" "$ids" <<'CASES'
index.csv||column 1 (""): its values are 0 to 59, each once, as in an ID or in the row names that R's write.csv and pandas' to_csv write
shuffled_index.csv||column 1 (""): its values are 0 to 59, each once, as in an ID or in the row names that R's write.csv and pandas' to_csv write
states.csv|--ignore state|column 1 ("id"): its values are 1 to 60, each once, as in an ID or in the row names that R's write.csv and pandas' to_csv write
bare_index.csv|--header no|column 1: its values are 0 to 59, each once, as in an ID or in the row names that R's write.csv and pandas' to_csv write
states.csv|--ignore id,state|
repeated_id.csv|--ignore state|
short_index.csv||
index.csv|--quiet|
flowers.csv||
CASES
# A class "NA" may be R's missing value (or a real class, such as a country
# code): a warning, and the class is kept.
awk -F, 'NR == 3 || NR == 9 { $4 = "NA" } { print }' OFS=, flowers.csv >na_labels.csv
awk -F, 'NR == 3 { $4 = "NA" } { print }' OFS=, flowers.csv >na_label.csv
warnings train "$training" "; leave out those rows if it is one" <<'CASES'
flowers.csv||
na_label.csv||column 4 ("species"): 1 row has the class "NA", as R writes a missing value
na_labels.csv|--quiet|
na_labels.csv||column 4 ("species"): 2 rows have the class "NA", as R writes a missing value
CASES
expect_in warned.bin.json '"NA"' "the class NA kept"

# normalize warns too: a row number would shift and scale every row.
warnings normalize "--output normalised.csv --label species" "$ids" <<'CASES'
index.csv||column 1 (""): its values are 0 to 59, each once, as in an ID or in the row names that R's write.csv and pandas' to_csv write
index.csv|--ignore 1|
CASES

# command | options (writing to bad.bin or bad.csv) | message
while IFS='|' read -r command options message; do
  [ -n "$command" ] || continue
  # shellcheck disable=SC2086
  run $command $options
  expect_status 2 "$command $options"
  expect_in err.txt "$message" "$command $options"
  [ -e bad.bin ] || [ -e bad.csv ] && fail "$command $options wrote a file"
done <<'CASES'
train|states.csv --model bad.bin --ignore 1,2,species --label species|--ignore "1,2,species": column 6 ("species") is the label column
train|states.csv --model bad.bin --ignore 1,2 --label 2|--ignore "1,2": column 2 ("state") is the label column
train|states.csv --model bad.bin --ignore 9|states.csv, line 1: there is no column 9
train|states.csv --model bad.bin --ignore colour|states.csv, line 1: there is no column "colour"
train|number_name.csv --model bad.bin --label species|number_name.csv, line 1: there is no column "species"; line 1, which names it, was read as data since it holds numbers: give --header yes if it is a header
train|number_name.csv --model bad.bin --ignore colour|number_name.csv, line 1: there is no column "colour"; the file has no header, so give an index
normalize|number_name.csv --output bad.csv --ignore species|number_name.csv, line 1: there is no column "species"; line 1, which names it, was read as data
train|states.csv --model bad.bin --ignore 1,id|--ignore "1,id": column "id" is listed twice
train|states.csv --model bad.bin --regression --label 3,3|--label "3,3": column "3" is listed twice
predict|plain.bin states.csv --keep id,1 --output bad.csv|--keep "id,1": column "1" is listed twice
train|states.csv --model bad.bin --ignore 1,2,3,4,5,6|--ignore "1,2,3,4,5,6": no columns are left
normalize|states.csv --output bad.csv --label species|states.csv, line 2, column 2 ("state"): "Alabama, AL" is not a number; give --ignore 2 to leave the column out
normalize|states.csv --output bad.csv --ignore 1,2,species --label species|--ignore "1,2,species": column 6 ("species") is the label column
normalize|states.csv --output bad.csv --ignore colour|states.csv, line 1: there is no column "colour"
normalize|states.csv --output bad.csv --ignore 1,2,3,4,5,6|--ignore "1,2,3,4,5,6": no columns are left
normalize|states.csv --output bad.csv --ignore 1,2,3,4,5 --label 6|states.csv, line 1: no columns are left to normalise beside the label column
CASES

# One worker is one worker.
run train flowers.csv --model one.bin --iterations 5 --workers 1
expect_line err.txt "trelvox: training 3-32-3 on 60 rows (0 held out) with 1 worker" "one worker"
finish
