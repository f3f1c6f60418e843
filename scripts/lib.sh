# Shared by scripts/run and scripts/test: build presets, and a Wine prefix of
# the project's own with one wineserver kept alive while it is in use. The
# prefix is 64-bit, and runs the win32 and the win64 programs alike.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
export ULMAVEXA_WINEPREFIX=$top/build/wineprefix

build() {  # build PRESET
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

wine_started=""
start_wine() {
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
