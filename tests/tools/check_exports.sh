#!/bin/sh
# Checks that a library exports exactly the names in a list, and that a DLL
# imports nothing but system DLLs.
#   check_exports.sh so|dll LIBRARY EXPECTED_LIST
set -eu
kind=$1 library=$2 expected=$3
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT

if [ "$kind" = so ]; then
  nm -D --defined-only "$library" | awk '{print $NF}' | sort > "$actual"
else
  # The export table lists "[ordinal] name" rows after its name-table header.
  objdump -p "$library" | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next}
    on && /^\t\[/ {print $NF; next} on && NF == 0 {on=0}' | sort > "$actual"
  imports=$(objdump -p "$library" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
  for dll in $imports; do
    case "$dll" in
      kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|ntdll.dll|ws2_32.dll|api-ms-win-*) ;;
      *) echo "imports a non-system DLL: $dll"; exit 1 ;;
    esac
  done
fi

if ! sort "$expected" | diff -u - "$actual"; then
  echo "export list of $library differs from $expected (- expected, + actual)"
  exit 1
fi
echo "$library exports exactly $(wc -l < "$actual") names"
