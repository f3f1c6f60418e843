#!/usr/bin/env bash
# Checks what a host sees of the built library without loading it: the
# exported names (and on Windows their ordinals), the imported DLLs and the
# version resource.
#   check_binary.sh dll  <exports.txt> <ulmavexa.dll> <objdump>
#   check_binary.sh so   <exports.txt> <libulmavexa.so>
# exports.txt is the build's list of the exports, "ORDINAL NAME" a line.
set -euo pipefail
kind=$1 list=$2 file=$3
expected=$(cat "$list")
[ "$(wc -l <<<"$expected")" -eq 13 ] || { echo "FAIL: $list does not list thirteen exports" >&2; exit 1; }
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

if [ "$kind" = dll ]; then
  objdump=$4
  dump=$("$objdump" -p "$file")
  grep -q 'Ordinal Base 1' <<<"$dump" || fail "ordinal base is not 1"
  # "[  10] QVRXCloseLog": the index into the address table, ordinal = index + base.
  exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
            sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
            awk '{print $1 + 1, $2}' | sort -n)
  [ "$exports" = "$expected" ] || fail "exports differ:"$'\n'"$exports"
  grep -Eq "^Name[[:space:]]+[0-9a-f]+ ulmavexa.dll$" <<<"$dump" || fail "export table does not name ulmavexa.dll"
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u)
  for dll in $imports; do
    case "$dll" in
      kernel32.dll|advapi32.dll|iphlpapi.dll|ws2_32.dll|ole32.dll|oleaut32.dll|msvcrt.dll|user32.dll) ;;
      *) fail "imports $dll, which is not a system DLL" ;;
    esac
  done
  strings -el "$file" | grep -qx '1.2.0.0' || fail "no version 1.2.0.0 in the version resource"
  strings -el "$file" | grep -qx 'ulmavexa.dll' || fail "no original file name in the version resource"
else
  exports=$(nm -D --defined-only "$file" | awk '{print $3}' | sort)
  want=$(awk '{print $2}' <<<"$expected" | sort)
  [ "$exports" = "$want" ] || fail "exported names differ:"$'\n'"$exports"
fi
[ $status -eq 0 ] && echo "ok: $file"
exit $status
