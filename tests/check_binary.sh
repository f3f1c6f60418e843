#!/usr/bin/env bash
# Checks what a host sees of the built library without loading it: the
# exported names (and on Windows their ordinals), the imported DLLs and the
# version resource, or natively the soname and the libraries it needs; the version resource of a
# shipped program; and on Windows the architecture both are built for.
#   check_binary.sh dll  <exports.txt> <ulmavexa.dll> VERSION <objdump> win32|win64
#   check_binary.sh exe  <exports.txt> <qvrxdiag.exe> VERSION <objdump> win32|win64
#   check_binary.sh so   <exports.txt> <libulmavexa.so.MAJOR.MINOR.PATCH> VERSION <kernel.h>
# exports.txt is the build's list of the exports, "ORDINAL NAME" a line.
set -euo pipefail
kind=$1 list=$2 file=$3 version=$4
expected=$(cat "$list")
[ "$(wc -l <<<"$expected")" -eq 13 ] || { echo "FAIL: $list does not list thirteen exports" >&2; exit 1; }
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# The version resource: the fixed part (after its signature 0xFEEF04BD) holds
# the file and product versions as MAJOR<<16|MINOR, PATCH<<16|0 and the file
# type (1 a program, 2 a DLL); the texts hold MAJOR.MINOR.PATCH.0 and the
# original file name.
check_version_resource() {  # FILE_TYPE
  local offset fixed major minor patch
  offset=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$file" | head -n 1 | cut -d: -f1)
  [ -n "$offset" ] || { fail "no version resource"; return; }
  IFS=. read -r major minor patch <<<"$version"
  read -r -a fixed <<<"$(od -An -v -tu4 -j "$offset" -N 52 "$file" | tr -s ' \n' ' ')"
  local want=$(( (major << 16) | minor )) want_low=$(( patch << 16 ))
  [ "${fixed[2]} ${fixed[3]} ${fixed[4]} ${fixed[5]}" = "$want $want_low $want $want_low" ] ||
    fail "the version resource's fixed versions are ${fixed[*]:2:4}, not those of $version"
  [ "${fixed[9]}" = "$1" ] || fail "the version resource's file type is ${fixed[9]}, not $1"
  strings -el "$file" | grep -qx "$version.0" || fail "no version $version.0 in the version resource"
  strings -el "$file" | grep -qx "$(basename "$file")" || fail "no original file name in the version resource"
}

# The file format and the optional header's magic of a Windows binary.
check_architecture() {  # DUMP
  local format magic
  if [ "$build" = win64 ]; then format=pei-x86-64 magic=020b; else format=pei-i386 magic=010b; fi
  grep -q "file format $format\$" <<<"$1" || fail "$(basename "$file") is not a $format file"
  grep -Eq "^Magic[[:space:]]+${magic}[[:space:]]" <<<"$1" || fail "the optional header's magic is not $magic"
}

if [ "$kind" != so ]; then
  objdump=$5 build=$6
  dump=$("$objdump" -p "$file")
  check_architecture "$dump"
fi

if [ "$kind" = exe ]; then
  check_version_resource 1
elif [ "$kind" = dll ]; then
  # The x64 DLL says so in its description; the 32-bit one's stays as it was.
  description='Ulmavex Network Diagnostic Library'
  [ "$build" = win64 ] && description+=' (x64)'
  strings -el "$file" | grep -qxF "$description" || fail "the version resource's description is not '$description'"
  grep -q 'Ordinal Base 1' <<<"$dump" || fail "ordinal base is not 1"
  # "[  10] QVRXCloseLog": the index into the address table, ordinal = index + base.
  exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
            sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
            awk '{print $1 + 1, $2}' | sort -n)
  [ "$exports" = "$expected" ] || fail "exports differ:"$'\n'"$exports"
  grep -Eq "^Name[[:space:]]+[0-9a-f]+ ulmavexa.dll$" <<<"$dump" || fail "export table does not name ulmavexa.dll"
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr '[:upper:]' '[:lower:]' | sort -u)
  for dll in $imports; do
    case "$dll" in
      kernel32.dll|advapi32.dll|iphlpapi.dll|ws2_32.dll|ole32.dll|oleaut32.dll|msvcrt.dll|user32.dll) ;;
      *) fail "imports $dll, which is not a system DLL" ;;
    esac
  done
  check_version_resource 2
else
  exports=$(nm -D --defined-only "$file" | awk '{print $3}' | sort)
  want=$(awk '{print $2}' <<<"$expected" | sort)
  [ "$exports" = "$want" ] || fail "exported names differ:"$'\n'"$exports"
  # The thirteen exports are the ABI: the soname carries the major version only.
  [ "$(basename "$file")" = "libulmavexa.so.$version" ] || fail "the library's file is not libulmavexa.so.$version"
  soname=$(readelf -d "$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "libulmavexa.so.${version%%.*}" ] || fail "the soname is '$soname'"
  # The C library alone, as the DLL needs system DLLs only: no C++ runtime
  # (a sanitizer's build needs its runtimes, and they theirs).
  needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
  case "$needed" in
    "libc.so.6 ") ;;
    *libasan.so* | *libtsan.so* | *libubsan.so*) ;;
    *) fail "needs $needed- not the C library alone" ;;
  esac
  # Nothing that every load would set up and every unload tear down: none of
  # the C++ runtime's exception machinery (its unwinder, its emergency pool
  # allocated at load), no thread-local storage.
  thrown=$(nm "$file" 2>/dev/null | grep -Ew "__cxa_throw|__cxa_allocate_exception|_Unwind_RaiseException|__gxx_personality_v0" || true)
  [ -z "$thrown" ] || fail "carries the C++ runtime's exception machinery:"$'\n'"$thrown"
  ! readelf -l -W "$file" | grep -q "^ *TLS " || fail "has thread-local storage"
  # Its system calls go to the kernel through the one syscall() entry
  # (platform/posix/kernel.h): a C library wrapper of one of them would be
  # one more import for the loader to look up at every load.
  calls=$(sed -n 's/^inline [^(]* \([a-z0-9_]*\)(.*/\1/p' "$5" | sort -u)
  [ -n "$calls" ] || fail "no system calls found in $5"
  imported=$(nm -D --undefined-only "$file" | awk '{sub(/@.*/, "", $2); print $2}' | sort -u)
  wrapped=$(comm -12 <(echo "$calls") <(echo "$imported") | tr '\n' ' ')
  [ -z "$wrapped" ] || fail "imports the C library's wrappers of calls it makes itself: $wrapped"
fi
[ $status -eq 0 ] && echo "ok: $file"
exit $status
