# Sourced by the command's test drivers. The environment names the command
# ($TRELVOX), what runs it ($TRELVOX_RUNNER: empty, or Wine), the fixtures,
# the digits and a fresh working folder for the driver.
set -u
: "${TRELVOX:?}" "${TRELVOX_FIXTURES:?}" "${TRELVOX_WORK:?}"
TRELVOX_RUNNER=${TRELVOX_RUNNER:-}
# Wine reads the command line in the locale's encoding.
export LANG=C.UTF-8
failures=0
rm -rf "$TRELVOX_WORK"
mkdir -p "$TRELVOX_WORK"
cd "$TRELVOX_WORK" || exit 1
cp "$TRELVOX_FIXTURES"/*.csv .

# run ARGS...: runs the command; $status, out.txt and err.txt hold the result
# (line ends made LF).
run() {
  $TRELVOX_RUNNER "$TRELVOX" "$@" >out.raw 2>err.raw
  status=$?
  tr -d '\r' <out.raw >out.txt
  tr -d '\r' <err.raw >err.txt
  rm -f out.raw err.raw
}

fail() {
  echo "FAIL: $*"
  echo "  stdout: $(head -c 600 out.txt 2>/dev/null)"
  echo "  stderr: $(head -c 600 err.txt 2>/dev/null)"
  failures=$((failures + 1))
}

# expect_status N WHAT
expect_status() {
  [ "$status" -eq "$1" ] || fail "$2: status $status, expected $1"
}

# expect_in FILE TEXT WHAT: the file holds the text (fixed string).
expect_in() {
  grep -qF -- "$2" "$1" || fail "$3: $1 lacks \"$2\""
}

# json_number FILE FIELD: a top-level number of a one-line JSON object.
json_number() {
  sed -n "s/.*\"$2\":\([-0-9.eE+]*\).*/\1/p" "$1" | head -1
}

# at_least VALUE LIMIT: true when VALUE >= LIMIT.
at_least() {
  awk -v v="$1" -v l="$2" 'BEGIN { exit !(v != "" && v + 0 >= l + 0) }'
}

# digits_split: train.csv (four fifths) and test.csv (every fifth row, as the
# demo holds out) from the bundled digits.
digits_split() {
  gzip -dc "${TRELVOX_DIGITS:?}" | awk 'NR % 5 != 0' >digits_train.csv
  gzip -dc "$TRELVOX_DIGITS" | awk 'NR % 5 == 0' >digits_test.csv
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
