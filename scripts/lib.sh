# shellcheck shell=bash
# Sourced by the scripts: the top of the tree, the build parallelism, the
# targets that scripts/run and scripts/test know, building a preset, and a
# Wine prefix of the project's own with one wineserver kept alive while it
# is in use. The prefix is 64-bit, and runs the win32 and the win64 programs
# alike.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# ULMAVEXA_JOBS caps every build, the tests' own builds too; all cores by default.
jobs=${ULMAVEXA_JOBS:-$(nproc 2>/dev/null || echo 2)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
export ULMAVEXA_WINEPREFIX=$top/build/wineprefix

# The targets, each with its test presets, what it is called in the output,
# whether it runs under Wine and how its qvrxdiag is run. A target is one
# entry in each.
targets=(native win32 win64)
# shellcheck disable=SC2034  # read by the scripts that source this file
declare -A test_presets=([native]="native native-sanitize native-tsan" [win32]="win32" [win64]="win64")
# shellcheck disable=SC2034
declare -A title_of=([native]="libulmavexa.so (native)" [win32]="ulmavexa.dll (Wine)"
                      [win64]="ulmavexa.dll for x64 (64-bit Wine)")
declare -A wine_for=([win32]=1 [win64]=1)

run_qvrxdiag() {  # run_qvrxdiag TARGET ARGS...
  local target=$1
  shift
  case $target in
    native) "$top/build/native/bin/qvrxdiag" "$@" ;;
    win32|win64) "$top/scripts/wine-run" "$top/build/$target/bin/qvrxdiag.exe" "$@" ;;
  esac
}

# choose_targets ARGS...: `chosen` gets the targets named at the front of
# ARGS, all of them when none is named, and `rest` the other arguments.
choose_targets() {
  chosen=()
  while [ $# -gt 0 ] && [[ " ${targets[*]} " == *" $1 "* ]]; do
    chosen+=("$1")
    shift
  done
  [ ${#chosen[@]} -gt 0 ] || chosen=("${targets[@]}")
  rest=("$@")
}

# needs_wine TARGET...: true when one of them runs under Wine.
needs_wine() {
  local target
  for target in "$@"; do [ -n "${wine_for[$target]:-}" ] && return 0; done
  return 1
}

build() {  # build PRESET
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

wine_started=""
start_wine() {  # once per run: the targets under Wine share the one wineserver
  [ -z "$wine_started" ] || return 0
  mkdir -p "$ULMAVEXA_WINEPREFIX"  # wineserver needs the directory to exist
  # Making a new prefix takes seconds: once per run, before anything else.
  [ -f "$ULMAVEXA_WINEPREFIX/system.reg" ] || echo "== creating the Wine prefix $ULMAVEXA_WINEPREFIX"
  WINEPREFIX=$ULMAVEXA_WINEPREFIX wineserver -p
  wine_started=1
  trap stop_wine EXIT
  # Starts Wine's background services now, detached from our output: started
  # by the first test instead, they would hold ctest's pipes open until the
  # wineserver ends, and ctest would wait for them.
  "$top/scripts/wine-run" wineboot --init </dev/null >/dev/null 2>&1
}

stop_wine() {
  if [ -n "$wine_started" ]; then
    WINEPREFIX=$ULMAVEXA_WINEPREFIX wineserver -k 2>/dev/null || true
    wine_started=""
  fi
}
