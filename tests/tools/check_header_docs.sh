#!/bin/sh
# Checks that the header's comment on each export says what docs/api.md
# says: every comment, as one line of words, appears word for word in the
# reference (whose backticks are dropped).
#   check_header_docs.sh HEADER API_MD
set -eu
header=$1 reference=$2
flat() { tr '\n' ' ' | sed 's/`//g; s/[[:space:]][[:space:]]*/ /g'; }
words=$(flat < "$reference")
missing=0
comments=$(awk '
  /^\/\*\*/ { text = ""; on = 1 }
  on { line = $0; sub(/^\/\*\*[ ]?/, "", line); sub(/^ \*[ ]?/, "", line);
       if (sub(/[ ]?\*\/.*$/, "", line)) { on = 0; done = 1 } text = text " " line; next }
  done && /^TX_API/ { print text }
  { done = 0 }' "$header")
count=0
while IFS= read -r comment; do
  count=$((count + 1))
  sentence=$(printf '%s' "$comment" | flat | sed 's/^ //; s/ $//')
  case "$words" in
    *"$sentence"*) ;;
    *) echo "not in $reference: $sentence"; missing=1 ;;
  esac
done <<EOF_COMMENTS
$comments
EOF_COMMENTS
[ "$count" -eq 15 ] || { echo "found $count commented exports in $header, not 15"; exit 1; }
[ $missing -eq 0 ] && echo "the comments of all 15 exports are in $reference"
