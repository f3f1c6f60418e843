# shellcheck shell=bash disable=SC2154  # version, source and libdir are the caller's
# Sourced by the install and package checks: what an installed tree holds,
# and a copy of the source tree.
#   listing DIR               every file and link below DIR, one per line, as
#                             "path" or "path -> target", sorted; CONFIG
#                             stands for the build type in a file name
#   expected_listing KIND     installed-KIND.txt for this version, libdir
#                             ($libdir, default lib) and source tree;
#                             win64 installs what win32 does; without the
#                             debug files when SPLIT_DEBUG is OFF
listing() {
  (cd "$1" && find . -mindepth 1 \( -type f -printf '%P\n' \) -o \( -type l -printf '%P -> %l\n' \)) |
    sed 's|ulmavexaTargets-[a-z]*\.cmake$|ulmavexaTargets-CONFIG.cmake|' | LC_ALL=C sort
}

expected_listing() {
  local listed=$1
  [ "$listed" = win64 ] && listed=win32
  local debug_files='^$'
  [ "${SPLIT_DEBUG:-ON}" = OFF ] && debug_files='/\.debug/'
  sed -e "s|@VERSION@|$version|g" -e "s|@MAJOR@|${version%%.*}|g" -e "s|@LIBDIR@|${libdir:-lib}|g" \
      "$source/tests/consumer/installed-$listed.txt" | grep -v "$debug_files" | LC_ALL=C sort
}

# The shipped binaries of KIND, as paths in an installed tree.
shipped_binaries() {  # KIND
  if [ "$1" = native ]; then
    echo "${libdir:-lib}/libulmavexa.so.$version" bin/qvrxdiag
  else
    echo bin/ulmavexa.dll bin/qvrxdiag.exe
  fi
}

# The source tree's files as they are, committed or not, without what git
# ignores (the build trees).
copy_source() {  # SOURCE DESTINATION
  git -C "$1" rev-parse --git-dir >/dev/null 2>&1 ||
    { echo "FAIL: $1 is not a git checkout, which the copy takes its files from" >&2; return 1; }
  mkdir -p "$2"
  git -C "$1" ls-files -z --cached --others --exclude-standard |
    (cd "$1" && tar --null --ignore-failed-read -T - -cf -) 2>/dev/null | tar -xf - -C "$2"
}
