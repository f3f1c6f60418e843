#!/usr/bin/env bash
# Makes the package with CPack and checks what it holds: the installed tree
# of installed-KIND.txt under one top directory, the library itself and the
# licence as built and written. The win64 zip holds what the win32 one holds.
#   check_package.sh win32|win64|native BUILD SOURCE
set -euo pipefail
kind=$1 build=$2 source=$3
version=1.2.0
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

listing=$kind
if [ "$kind" != native ]; then
  top=ulmavexa-$version-$kind package=$build/packages/ulmavexa-$version-$kind.zip library=bin/ulmavexa.dll
  listing=win32
else
  top=ulmavexa-$version-Linux package=$build/packages/ulmavexa-$version-Linux.tar.gz library=lib/libulmavexa.so
  licence=share/doc/ulmavexa/LICENSE
fi
rm -f "$package"
(cd "$build" && cpack --config CPackConfig.cmake >"$build/cpack.log" 2>&1) ||
  { cat "$build/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
[ -f "$package" ] || { echo "FAIL: no $package" >&2; exit 1; }

if [ "$kind" != native ]; then
  entries=$(unzip -Z1 "$package")
  member() { unzip -p "$package" "$top/$1"; }
  licence=LICENSE
else
  entries=$(tar -tzf "$package")
  member() { tar -xOzf "$package" "$top/$1"; }
fi
files=$(grep -v '/$' <<<"$entries" |
        sed 's|ulmavexaTargets-[a-z]*\.cmake$|ulmavexaTargets-CONFIG.cmake|' | LC_ALL=C sort)
expected=$(sed "s|^|$top/|" "$source/tests/consumer/installed-$listing.txt")
[ "$files" = "$expected" ] || fail "$(basename "$package") holds:"$'\n'"$files"

member "$library" | cmp -s - "$build/bin/$(basename "$library")" || fail "$library is not the built library"
member "$licence" | cmp -s - "$source/LICENSE" || fail "$licence is not LICENSE"
[ $status -eq 0 ] && echo "ok: $package"
exit $status
