#!/bin/sh
# File names outside ASCII: one with an ANSI form (the library opens it by
# its ANSI name) and one without (by its 8.3 short name).
. "$(dirname "$0")/lib.sh"

for name in "modèle" "模型"; do
  cp flowers.csv "données $name.csv"
  run train "données $name.csv" --model "$name.bin" --iterations 50 --quiet
  expect_status 0 "train to $name.bin"
  [ -s "$name.bin" ] && [ -s "$name.bin.json" ] || fail "no $name.bin and sidecar"
  run info "$name.bin"
  expect_status 0 "info $name.bin"
  expect_in out.txt "model       $name.bin" "info $name.bin"
  run evaluate "$name.bin" "données $name.csv" --json
  expect_status 0 "evaluate $name.bin"
  expect_in out.txt '"patterns":60' "evaluate $name.bin"
done

# A path that starts with a slash is a file, not a Windows-style option
# (/tmp/x.bin read as the option "/tmp"): under Wine the Linux paths.
run train "$PWD/flowers.csv" --model "$PWD/slash.bin" --iterations 5 --quiet
expect_status 0 "train with paths that start with a slash"
run evaluate "$PWD/slash.bin" "$PWD/flowers.csv" --json
expect_status 0 "evaluate with paths that start with a slash"
expect_in out.txt '"patterns":60' "evaluate with paths that start with a slash"
finish
