#!/usr/bin/env bash
# Makes the packages with CPack and checks what they hold against a fresh
# install of the same build:
# - the tarball (native) or the zip (win32, win64): the installed tree under
#   one top directory, with MANIFEST.txt, which `sha256sum -c` accepts and
#   which lists every file; the zip also has the Windows README at its top;
# - natively the Debian packages: ulmavexa holds the installed tree under
#   /usr without the debug files, ulmavexa-dbg those; the dependencies were
#   computed, the shlibs file names the soname, ldconfig runs when it is
#   installed or removed; both are unpacked into a
#   scratch root with dpkg -x, and the qvrxdiag there runs against the
#   library there.
# The changelog has a section for this version; the README names the
# packages made.
#   check_package.sh win32|win64|native BUILD SOURCE VERSION
set -euo pipefail
kind=$1 build=$2 source=$3 version=$4
work=$build/package-check
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
. "$source/tests/consumer/layout.sh"
major=${version%%.*}

rm -rf "$work" "$build/packages"
mkdir -p "$work"
installed=$work/installed
cmake --install "$build" --prefix "$installed" >"$work/install.log"
(cd "$build" && cpack --config CPackConfig.cmake >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }

grep -q "^## \[$version\] - [0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}$" "$source/CHANGELOG.md" ||
  fail "CHANGELOG.md has no section '## [$version] - DATE'"

# --- the archive ---
if [ "$kind" != native ]; then
  top=ulmavexa-$version-$kind archive=$build/packages/ulmavexa-$version-$kind.zip
else
  top=ulmavexa-$version-Linux archive=$build/packages/ulmavexa-$version-Linux.tar.gz
fi
[ -f "$archive" ] || { echo "FAIL: no $archive" >&2; exit 1; }
grep -qF "$(basename "$archive")" "$source/README.md" || fail "README.md does not name $(basename "$archive")"
mkdir -p "$work/archive"
if [ "$kind" != native ]; then
  unzip -q "$archive" -d "$work/archive"
else
  tar -xzf "$archive" -C "$work/archive"
fi
[ "$(ls "$work/archive")" = "$top" ] || fail "$(basename "$archive") has not the one top directory $top"
unpacked=$work/archive/$top

extra=(MANIFEST.txt)
if [ "$kind" != native ]; then
  extra+=(README.md)
  cmp -s "$unpacked/README.md" "$source/docs/windows-kit/README.md" ||
    fail "the zip's README.md is not the README for Windows users"
fi
exclude=()
for file in "${extra[@]}"; do exclude+=(--exclude="$file"); done
# Only the kit's top holds those two: compare the rest with the installed tree.
diff -r --no-dereference "${exclude[@]}" "$installed" "$unpacked" >"$work/archive.diff" ||
  { cat "$work/archive.diff" >&2; fail "$(basename "$archive") is not the installed tree"; }
for file in "${extra[@]}"; do
  [ -f "$installed/$file" ] && fail "the installed tree has a $file of its own"
  [ -f "$unpacked/$file" ] || fail "$(basename "$archive") has no $file"
done
(cd "$unpacked" && sha256sum --quiet --strict -c MANIFEST.txt) || fail "MANIFEST.txt does not match the files"
listed=$(awk '{ print $2 }' "$unpacked/MANIFEST.txt")
present=$(cd "$unpacked" && find . -mindepth 1 ! -type d ! -name MANIFEST.txt -printf '%P\n' | LC_ALL=C sort)
[ "$listed" = "$present" ] || fail "MANIFEST.txt lists:"$'\n'"$listed"

# --- the Debian packages ---
if [ "$kind" = native ]; then
  arch=$(dpkg --print-architecture)
  main=$build/packages/ulmavexa_${version}_$arch.deb
  debug=$build/packages/ulmavexa-dbg_${version}_$arch.deb
  for deb in "$main" "$debug"; do
    [ -f "$deb" ] || { echo "FAIL: no $deb" >&2; exit 1; }
    grep -qF "$(basename "$deb")" "$source/README.md" || fail "README.md does not name $(basename "$deb")"
  done
  field() { dpkg-deb -f "$1" "$2"; }
  [ "$(field "$main" Package) $(field "$main" Version) $(field "$main" Architecture)" = \
    "ulmavexa $version $arch" ] || fail "$(basename "$main") is $(field "$main" Package) $(field "$main" Version)"
  # dpkg-shlibdeps' answer: the C and C++ runtime with their versions.
  depends=$(field "$main" Depends)
  for library in libc6 libstdc++6 libgcc-s1; do
    grep -q "^$library (>= .*)$" <<<"${depends//, /$'\n'}" || fail "Depends lacks $library: $depends"
  done
  [ "$(field "$debug" Depends)" = "ulmavexa (= $version)" ] || fail "ulmavexa-dbg depends on: $(field "$debug" Depends)"
  mkdir -p "$work/control"
  dpkg-deb -e "$main" "$work/control"
  grep -qx "libulmavexa $major ulmavexa (>= $version)" "$work/control/shlibs" ||
    fail "the shlibs file says: $(cat "$work/control/shlibs" 2>/dev/null)"
  for script in postinst postrm; do
    grep -q '^[[:space:]]*ldconfig$' "$work/control/$script" || fail "$script does not run ldconfig"
  done

  # The split: the debug files in ulmavexa-dbg, everything else in ulmavexa.
  contents() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sed 's|^\./||'; }
  if contents "$main" | grep -q '/\.debug/'; then fail "$(basename "$main") holds debug files"; fi
  if contents "$debug" | grep -vq '/\.debug/'; then fail "$(basename "$debug") holds more than debug files"; fi

  root=$work/root
  dpkg -x "$main" "$root"
  dpkg -x "$debug" "$root"
  diff -r --no-dereference "$installed" "$root/usr" >"$work/deb.diff" ||
    { cat "$work/deb.diff" >&2; fail "the Debian packages do not install the installed tree under /usr"; }

  # The installed qvrxdiag, against the installed library: the loader's
  # trace names the file it initialised.
  scratch=$work/run
  mkdir -p "$scratch/config"
  (cd "$scratch" && LD_DEBUG=files LD_DEBUG_OUTPUT=$scratch/loader XDG_CONFIG_HOME=$scratch/config \
     "$root/usr/bin/qvrxdiag" >"$scratch/out" 2>&1) && qvrxdiag_status=0 || qvrxdiag_status=$?
  [ "$qvrxdiag_status" -le 1 ] || fail "the packaged qvrxdiag exits with $qvrxdiag_status: $(cat "$scratch/out")"
  grep -qxF "qvrxdiag $version, library libulmavexa.so.$major" "$scratch/out" ||
    fail "the packaged qvrxdiag says: $(cat "$scratch/out")"
  loaded=$(sed -n 's/.*calling init: \(.*libulmavexa\.so.*\)$/\1/p' "$scratch"/loader.* | head -n 1)
  if [ -z "$loaded" ] || [ "$(realpath "$loaded")" != "$(realpath "$root/usr/lib/libulmavexa.so.$version")" ]; then
    fail "the packaged qvrxdiag loaded '$loaded', not the packaged library"
  fi
fi
[ $status -eq 0 ] && echo "ok: the packages of $build"
exit $status
