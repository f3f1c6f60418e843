#!/usr/bin/env bash
# Checks the packages of a build.
#   check_package.sh win32|win64|native BUILD SOURCE VERSION
# makes the archive with CPack and checks it against a fresh install of the
# same build: the tarball (native) or the zip (win32, win64) holds the
# installed tree under one top directory, with MANIFEST.txt, which
# `sha256sum -c` accepts and which lists every file; the zip also has the
# Windows README at its top.
#   check_package.sh debian BUILD SOURCE VERSION
# builds the Debian packages from a copy of SOURCE (dpkg-buildpackage, tests
# off) and checks them: lintian finds no error and no warning; each package
# holds the files of tests/debian-packages.txt, the -dbgsym packages the
# debug information of the binaries by their build ids; the fields, the
# computed dependencies, the symbols file, the ldconfig trigger, the systemd
# units neither started nor enabled on installation; then,
# unpacked with dpkg -x, the qvrxdiag there runs against the library there;
# and installed in a container (check_installed_packages.sh).
# Either way the changelog has a section for this version and the README
# names the files made.
set -euo pipefail
kind=$1 build=$2 source=$3 version=$4
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
major=${version%%.*}
grep -q "^## \[$version\] - [0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}$" "$source/CHANGELOG.md" ||
  fail "CHANGELOG.md has no section '## [$version] - DATE'"
named_in_readme() {  # FILE
  grep -qF "$(basename "$1")" "$source/README.md" || fail "README.md does not name $(basename "$1")"
}

check_debian_packages() {
  local work=$build/debian-package arch triplet
  arch=$(dpkg --print-architecture) triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  rm -rf "$work"
  # A path of its own, so the packages are built as from any checkout.
  local tree=$work/ulmavexa-$version
  copy_source "$source" "$tree"
  (cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
     DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
    { tail -n 40 "$work/build.log" >&2; echo "FAIL: dpkg-buildpackage" >&2; exit 1; }
  local changes=$work/ulmavexa_${version}_$arch.changes
  [ -f "$changes" ] || { echo "FAIL: no $changes" >&2; exit 1; }

  # lintian's tags of severity warning and above; its info and pedantic
  # tags stay in the log.
  lintian --info --fail-on error,warning "$changes" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian on $(basename "$changes")"; }

  local packages=("libulmavexa$major" libulmavexa-dev qvrxdiag "libulmavexa$major-dbgsym" qvrxdiag-dbgsym)
  local package deb root=$work/root listing="" id
  for package in "${packages[@]}"; do
    deb=$work/${package}_${version}_$arch.deb
    [ -f "$deb" ] || { fail "no $(basename "$deb")"; continue; }
    named_in_readme "$deb"
    [ "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version) $(dpkg-deb -f "$deb" Architecture)" = \
      "$package $version $arch" ] || fail "$(basename "$deb") is $(dpkg-deb -f "$deb" Package Version Architecture)"
    grep -qF " $(basename "$deb")" "$changes" || fail "$(basename "$changes") does not list $(basename "$deb")"
    # Every file and link with its mode, owned by root; directories aside.
    if dpkg -c "$deb" | awk '$2 != "root/root"' | grep -q .; then fail "$(basename "$deb") holds files not root's"; fi
    listing+=$(dpkg -c "$deb" | awk -v package="$package" '$1 !~ /^d/ {
                 line = package " " $1 " " substr($6, 3); for (i = 7; i <= NF; i++) line = line " " $i; print line }')
    listing+=$'\n'
    dpkg -x "$deb" "$root"
  done
  # The debug files lie under the build ids of the binaries they belong to.
  for binary in usr/lib/$triplet/libulmavexa.so.$version usr/bin/qvrxdiag; do
    id=$(readelf -n "$root/$binary" | sed -n 's/^ *Build ID: //p')
    [ -n "$id" ] || { fail "$binary has no build id"; continue; }
    listing=${listing//usr\/lib\/debug\/.build-id\/${id:0:2}\/${id:2}.debug/usr/lib/debug/.build-id/<build id of $binary>.debug}
  done
  listing=$(LC_ALL=C sort <<<"${listing%$'\n'}")
  local expected
  expected=$(sed -e "s|@VERSION@|$version|g" -e "s|@MAJOR@|$major|g" -e "s|@TRIPLET@|$triplet|g" \
               "$source/tests/debian-packages.txt" | LC_ALL=C sort)
  [ "$listing" = "$expected" ] ||
    fail "the packages hold, against tests/debian-packages.txt:"$'\n'"$(diff <(echo "$expected") <(echo "$listing"))"
  for binary in usr/lib/$triplet/libulmavexa.so.$version usr/bin/qvrxdiag; do
    id=$(readelf -n "$root/$binary" | sed -n 's/^ *Build ID: //p')
    readelf -S "$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" 2>/dev/null | grep -q ' \.debug_info ' ||
      fail "the debug file of $binary holds no debug information"
    if readelf -S "$root/$binary" | grep -q ' \.debug_info '; then fail "$binary is not stripped"; fi
  done

  # What the fields and control files say: the runtime package named after
  # the soname, its dependencies as dpkg-shlibdeps computed them, the others
  # on exactly this version of it.
  local lib=$work/libulmavexa${major}_${version}_$arch.deb control=$work/control
  local depends
  depends=$(dpkg-deb -f "$lib" Depends)
  grep -q "^libc6 (>= .*)$" <<<"${depends//, /$'\n'}" || fail "libulmavexa$major's Depends lacks libc6: $depends"
  for package in libulmavexa-dev qvrxdiag; do
    depends=$(dpkg-deb -f "$work/${package}_${version}_$arch.deb" Depends)
    grep -qx "libulmavexa$major (= $version)" <<<"${depends//, /$'\n'}" ||
      fail "$package does not depend on libulmavexa$major (= $version): $depends"
  done
  [ "$(dpkg-deb -f "$lib" Multi-Arch)" = same ] || fail "libulmavexa$major is not Multi-Arch: same"
  mkdir -p "$control"
  dpkg-deb -e "$lib" "$control"
  grep -qx "libulmavexa $major libulmavexa$major (>= $version)" "$control/shlibs" ||
    fail "the shlibs file says: $(cat "$control/shlibs")"
  grep -qx 'activate-noawait ldconfig' "$control/triggers" || fail "libulmavexa$major does not trigger ldconfig"
  local symbols
  symbols=$(sed -n 's/^ \([A-Za-z_0-9]*\)@Base .*/\1/p' "$control/symbols" | LC_ALL=C sort)
  [ "$symbols" = "$(awk '{ print $2 }' "$EXPORT_LIST" | LC_ALL=C sort)" ] ||
    fail "the symbols file lists:"$'\n'"$symbols"

  # The systemd units are installed, not started nor enabled: the
  # maintainer scripts enable a unit again only where it was enabled before.
  local tool=$work/qvrxdiag_${version}_$arch.deb scripts=$work/control-qvrxdiag
  mkdir -p "$scripts"
  dpkg-deb -e "$tool" "$scripts"
  if grep -qs 'deb-systemd-invoke' "$scripts/postinst"; then fail "qvrxdiag's postinst starts a unit"; fi
  if [ -f "$scripts/postinst" ] &&
     ! awk '/was-enabled/ { inside = 1 } /^[[:space:]]*fi$/ { inside = 0 }
            /deb-systemd-helper enable/ && !inside { found = 1 } END { exit found }' "$scripts/postinst"; then
    fail "qvrxdiag's postinst enables a unit that was not enabled"
  fi

  # The unpacked qvrxdiag, against the unpacked library: the loader's trace
  # names the file it initialised.
  local scratch=$work/run loaded qvrxdiag_status
  local library=$root/usr/lib/$triplet/libulmavexa.so.$version
  mkdir -p "$scratch/config"
  (cd "$scratch" && LD_DEBUG=files LD_DEBUG_OUTPUT=$scratch/loader XDG_CONFIG_HOME=$scratch/config \
     "$root/usr/bin/qvrxdiag" >"$scratch/out" 2>&1) && qvrxdiag_status=0 || qvrxdiag_status=$?
  [ "$qvrxdiag_status" -le 1 ] || fail "the packaged qvrxdiag exits with $qvrxdiag_status: $(cat "$scratch/out")"
  if ! { grep -qxF "qvrxdiag $version (native)" "$scratch/out" &&
         grep -qxF "               the file $(realpath "$library")" "$scratch/out"; }; then
    fail "the packaged qvrxdiag says: $(cat "$scratch/out")"
  fi
  loaded=$(sed -n 's/.*calling init: \(.*libulmavexa\.so.*\)$/\1/p' "$scratch"/loader.* | head -n 1)
  if [ -z "$loaded" ] || [ "$(realpath "$loaded")" != "$(realpath "$library")" ]; then
    fail "the packaged qvrxdiag loaded '$loaded', not the packaged library"
  fi

  # Installed, run, removed and purged under a real systemd; debian/tests.
  local installed_status=0
  "$source/tests/check_installed_packages.sh" "$work" "$tree" "$version" || installed_status=$?
  case $installed_status in
    0) ;;
    77) echo "the packages were not installed: no container could be booted here" ;;
    *) fail "the installed packages" ;;
  esac
  [ $status -eq 0 ] && echo "ok: the Debian packages of $tree:" && stat -c '%s %n' "$work"/*.deb
}

check_archive() {
  local work=$build/package-check
  rm -rf "$work" "$build/packages"
  mkdir -p "$work"
  local installed=$work/installed
  cmake --install "$build" --prefix "$installed" >"$work/install.log"
  (cd "$build" && cpack --config CPackConfig.cmake >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }

  # --- the archive ---
  if [ "$kind" != native ]; then
    top=ulmavexa-$version-$kind archive=$build/packages/ulmavexa-$version-$kind.zip
  else
    top=ulmavexa-$version-Linux archive=$build/packages/ulmavexa-$version-Linux.tar.gz
  fi
  [ -f "$archive" ] || { echo "FAIL: no $archive" >&2; exit 1; }
  named_in_readme "$archive"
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
  [ "$kind" != native ] && check_kit_task
  [ $status -eq 0 ] && echo "ok: the packages of $build"
}

# The kit unpacked as its README says, into the Wine prefix's C: drive, and
# the Task Scheduler task's command line run there as the task runs it (in
# its working directory): it writes its metrics file. What it made there is
# removed again.
check_kit_task() {
  local drive=${ULMAVEXA_WINEPREFIX:-$source/build/wineprefix}/drive_c folder="Program Files"
  [ "$kind" = win32 ] && folder="Program Files (x86)"
  local kit="$drive/$folder/ulmavexa" data=$drive/ProgramData/ulmavexa
  local textfile="$drive/Program Files/windows_exporter/textfile_inputs"
  [ -d "$drive" ] || { fail "no Wine prefix at $drive"; return; }
  rm -rf "${kit:?}" "${data:?}" "${drive:?}/$folder/$top"
  if ! { unzip -q "$archive" -d "$drive/$folder" && mv "$drive/$folder/$top" "$kit"; }; then
    fail "unpacking into $folder"
    return
  fi
  mkdir -p "$data" "$textfile"
  local task=$kit/share/doc/ulmavexa/qvrxdiag-metrics-task.xml words=()
  # The command and its arguments as Windows splits them: by spaces, quotes
  # around a word that holds some; no escapes.
  mapfile -t words < <(
    xmllint --xpath 'concat(//*[local-name()="Command"], " ", //*[local-name()="Arguments"])' "$task" |
      python3 -c 'import shlex, sys
lexer = shlex.shlex(sys.stdin.read(), posix=True); lexer.whitespace_split = True; lexer.escape = ""
print("\n".join(lexer))')
  [ "${words[0]:-}" = "C:\\$folder\\ulmavexa\\bin\\qvrxdiag.exe" ] || fail "the task runs '${words[0]:-}'"
  local directory task_status=0
  directory=$(xmllint --xpath 'string(//*[local-name()="WorkingDirectory"])' "$task")
  [ "$directory" = 'C:\ProgramData\ulmavexa' ] || fail "the task's working directory is $directory"
  (cd "$data" && "$EMULATOR" "${words[@]}" >"$work/task.out" 2>&1) || task_status=$?
  [ "$task_status" -le 1 ] || fail "the task's command exits with $task_status: $(head -c 2000 "$work/task.out")"
  grep -q '^qvrxdiag_exit_status{' "$textfile/qvrxdiag.prom" 2>/dev/null ||
    fail "the task's command wrote no metrics into $textfile"
  [ -f "$data/KelvoranLog.txt" ] || fail "the task's command made no log in C:\\ProgramData\\ulmavexa"
  jq -e '.type == "report" and .exit_status <= 1' "$textfile/qvrxdiag-report.json" >/dev/null 2>&1 ||
    fail "the task's command wrote no report beside the metrics"
  rm -rf "$kit" "$data" "$drive/Program Files/windows_exporter"
}

. "$source/tests/consumer/layout.sh"
if [ "$kind" = debian ]; then check_debian_packages; else check_archive; fi
exit $status
