#!/bin/sh
# A train killed at any moment, its save included (kill -9 and SIGTERM),
# leaves the model and its sidecar a usable pair, and the temporary files
# a killed save leaves are gone after the next one. Counts come from the
# environment for longer runs: TRELVOX_KILLS (kill -9) and TRELVOX_TERMS.
. "$(dirname "$0")/lib.sh"
kills=${TRELVOX_KILLS:-40}
terms=${TRELVOX_TERMS:-15}

# The sidecar a save puts in place before the new model describes both:
# each model loads beside it as it does beside its own sidecar, and a
# damaged previous description is named.
run train flowers.csv --model old.bin --iterations 3 --quiet
run train sums.csv --model new.bin --iterations 3 --regression --quiet
/usr/bin/python3 -c '
import json
new = json.load(open("new.bin.json"))
new["previous"] = json.load(open("old.bin.json"))
json.dump(new, open("both.json", "w"), indent=2)
new["previous"]["scaling"]["high"] = []
json.dump(new, open("damaged_previous.json", "w"), indent=2)
'
for model in old new; do
  cp $model.bin both.bin
  cp both.json both.bin.json
  data=flowers.csv
  [ $model = new ] && data=sums.csv
  run evaluate $model.bin $data
  cp out.txt own.txt
  run evaluate both.bin $data
  expect_status 0 "the $model model beside the sidecar of both"
  cmp -s out.txt own.txt || fail "the $model model beside the sidecar of both scores otherwise"
done
cp old.bin both.bin
cp damaged_previous.json both.bin.json
run evaluate both.bin flowers.csv
expect_status 2 "the old model beside a damaged previous description"
expect_in err.txt 'both.bin.json: not a valid sidecar file: "previous.scaling.high" holds 0 values' \
  "the old model beside a damaged previous description"

# A model big enough that its save takes a good part of the run.
train_args="flowers.csv --model pair.bin --hidden 400 --workers 4 --quiet"
# shellcheck disable=SC2086
run train $train_args --iterations 1
expect_status 0 "the first pair"
start=$(date +%s%N)
# shellcheck disable=SC2086
run train $train_args --iterations 2
took=$(( ($(date +%s%N) - start) / 1000 ))
expect_status 0 "the timing run"

unusable=0
midway=0
left=0
# Delays spread over the whole run, most of them late, where the save is.
awk -v n=$((kills + terms)) -v us="$took" 'BEGIN { srand(22); for (k = 0; k < n; ++k) printf "%.6f\n", us * (0.3 + 0.9 * rand()) / 1e6 }' >delays.txt
k=0
while read -r delay; do
  signal=KILL
  [ $k -ge "$kills" ] && signal=TERM
  # Each run saves a model other than the one in place.
  # shellcheck disable=SC2086
  "$TRELVOX" train $train_args --iterations $((k % 3 + 1)) >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -$signal $pid 2>/dev/null
  wait $pid 2>/dev/null
  grep -q '"previous"' pair.bin.json && midway=$((midway + 1))
  run evaluate pair.bin flowers.csv
  [ "$status" -eq 0 ] || { unusable=$((unusable + 1)); fail "kill -$signal after ${delay}s left an unusable pair"; }
  if ls | grep -q '\.tmp-'; then left=$((left + 1)); fi
  k=$((k + 1))
done <delays.txt
# shellcheck disable=SC2086
run train $train_args --iterations 1
expect_status 0 "a save after the kills"
leftovers=$(ls | grep -c '\.tmp-')
[ "$leftovers" -eq 0 ] || fail "$leftovers temporary files left after a later save: $(ls | grep '\.tmp-')"
echo "$kills kill -9 and $terms SIGTERM runs: $unusable unusable pairs, $midway killed between the two models," \
     "$left runs with a temporary file until the next save, $leftovers after it"
finish
