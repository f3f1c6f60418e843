#!/usr/bin/env bash
# Checks what a host sees of the built library without loading it: the
# exported names (and on Windows their ordinals), the imported DLLs and the
# version resource, and on Windows the architecture it is built for.
#   check_binary.sh dll  <ulmavexa.dll> <objdump> win32|win64
#   check_binary.sh so   <libulmavexa.so>
set -euo pipefail
kind=$1 file=$2
expected="1 QVRXGetAdapterInfo
2 QVRXIsFirewallEnabled
3 QVRXPing
4 QVRXSendMessage
5 QVRXReceiveMessage
6 QVRXGetLocalPortStatus
7 QVRXInitLog
8 QVRXWriteLog
9 QVRXSeekLogFileToEnd
10 QVRXSetLogLevel
11 QVRXCloseLog
12 QVRXLogFileContents
13 QVRXDumpAdapterInfo"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

if [ "$kind" = dll ]; then
  objdump=$3 build=$4
  dump=$("$objdump" -p "$file")
  # The x64 DLL says so in its description; the 32-bit one's stays as it was.
  if [ "$build" = win64 ]; then
    format=pei-x86-64 magic=020b description='Ulmavex Network Diagnostic Library (x64)'
  else
    format=pei-i386 magic=010b description='Ulmavex Network Diagnostic Library'
  fi
  grep -q "file format $format\$" <<<"$dump" || fail "not a $format file"
  grep -Eq "^Magic[[:space:]]+$magic[[:space:]]" <<<"$dump" || fail "the optional header's magic is not $magic"
  strings -el "$file" | grep -qxF "$description" || fail "the version resource's description is not '$description'"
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
