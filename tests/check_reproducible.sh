#!/usr/bin/env bash
# Two builds of one source from different paths give the same bytes: this
# build's installed tree against one more build of a copy of the source at
# another path (its build tree outside it, both paths of other lengths),
# configured as this one was but with the tests and benchmarks off. Every
# installed file must be byte for byte the same: the library, qvrxdiag, the
# import libraries, the debug files and the rest. For a file that differs
# diffoscope shows where. The SHA-256 of the shipped binaries of both are
# printed.
#   check_reproducible.sh KIND BUILD SOURCE VERSION [TOOLCHAIN] -- CMAKE_ARGS...
# KIND native, win32 or win64; TOOLCHAIN the build's toolchain file, made
# the copy's own when it lies in SOURCE; CMAKE_ARGS this build's settings;
# LIBDIR in the environment its CMAKE_INSTALL_LIBDIR.
set -euo pipefail
kind=$1 build=$2 source=$3 version=$4
shift 4
toolchain=()
if [ "$1" != -- ]; then
  toolchain=("$1")
  shift
fi
shift
work=$build/reproducible
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
libdir=${LIBDIR:-lib}
. "$source/tests/consumer/layout.sh"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/this" >"$work/install-this.log"

other_source=$work/another/copy-of-the-source
other_build=$work/elsewhere-build
copy_source "$source" "$other_source"
if [ ${#toolchain[@]} -gt 0 ] && [[ "${toolchain[0]}" == "$source"/* ]]; then
  toolchain=("$other_source/${toolchain[0]#"$source"/}")
fi
[ ${#toolchain[@]} -eq 0 ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="${toolchain[0]}")
cmake -S "$other_source" -B "$other_build" "${toolchain[@]}" "$@" -DULMAVEXA_BUILD_TESTS=OFF \
      -DULMAVEXA_BUILD_BENCHMARKS=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; echo "FAIL: configuring the copy" >&2; exit 1; }
cmake --build "$other_build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; echo "FAIL: building the copy" >&2; exit 1; }
cmake --install "$other_build" --prefix "$work/other" >"$work/install-other.log"

this=$(listing "$work/this")
[ "$this" = "$(listing "$work/other")" ] ||
  fail "the trees hold other files:"$'\n'"$(diff <(echo "$this") <(listing "$work/other"))"
compared=0
while read -r path; do
  case $path in *' -> '*) continue ;; esac
  [ -f "$work/other/$path" ] || continue
  compared=$((compared + 1))
  if ! cmp -s "$work/this/$path" "$work/other/$path"; then
    fail "$path differs"
    if command -v diffoscope >/dev/null; then
      timeout 120 diffoscope --text - "$work/this/$path" "$work/other/$path" 2>&1 | head -n 40 >&2 || true
    fi
  fi
done <<<"$this"
[ "$compared" -gt 0 ] || fail "no file compared"
binaries=$(shipped_binaries "$kind")
[ "$kind" = native ] || binaries+=" $libdir/libulmavexa.dll.a $libdir/ulmavexa.lib"
for path in $binaries; do
  echo "sha256: $(sha256sum <"$work/this/$path" | cut -d' ' -f1) $(sha256sum <"$work/other/$path" | cut -d' ' -f1) $path"
done
[ $status -eq 0 ] && echo "ok: $compared files the same from $source and $other_source"
exit $status
