# shellcheck shell=bash disable=SC2154  # scenario and scratch are the caller's
# Sourced by the tests that run qvrxdiag on machines of their own making.
#   enter_network_namespace TARGET WORK PREFIX PROGRAMS SCRIPT ARGS...
#       Outside a namespace: skips (exit 77) without root, without one of
#       PROGRAMS (a space-separated list) or where `unshare -n` is refused;
#       for a Windows TARGET makes the Wine prefix WORK/PREFIX once, as hard
#       links of the project's (Wine replaces the files it changes, so the
#       links stay apart), so that a wineserver started inside the namespace
#       serves it alone; then runs SCRIPT ARGS... again inside a network
#       namespace of its own. Inside: refuses to go on unless the namespace
#       is not the one it started in, and brings loopback up.
#   start_namespace_wine TARGET RUNNER...
#       For a Windows TARGET, starts that prefix's wineserver and Wine's
#       services inside the namespace.
#   check WHAT COMMAND...
#       Runs COMMAND and says "ok: $scenario: WHAT", or FAILED with the
#       files of $scratch that `shown` names, and counts it in `failures`.
enter_network_namespace() {
  local target=$1 work=$2 prefix_name=$3 programs=$4
  shift 4
  if [ "${QVRXDIAG_IN_NAMESPACE:-}" != 1 ]; then
    skip() { echo "skipped: $1"; exit 77; }
    [ "$(id -u)" -eq 0 ] || skip "making a network namespace needs root"
    local program
    for program in unshare ip $programs; do
      command -v "$program" >/dev/null || skip "$program is not installed"
    done
    unshare -n true 2>/dev/null || skip "unshare -n is not permitted here"
    if [ "$target" != native ]; then
      local main=${ULMAVEXA_WINEPREFIX:-} prefix=$work/$prefix_name
      if [ ! -d "$prefix" ] && [ -n "$main" ] && [ -f "$main/system.reg" ]; then
        cp -al "$main" "$prefix.part" && mv "$prefix.part" "$prefix"
      fi
      export ULMAVEXA_WINEPREFIX=$prefix
    fi
    QVRXDIAG_IN_NAMESPACE=1 QVRXDIAG_OUTER_NETWORK=$(readlink /proc/self/ns/net) \
      exec unshare -n -- "$@"
  fi
  if [ "$(readlink /proc/self/ns/net)" = "${QVRXDIAG_OUTER_NETWORK:-}" ]; then
    echo "not inside a network namespace of the test's own; refusing to go on" >&2
    exit 1
  fi
  ip link set lo up
}

start_namespace_wine() {
  local target=$1
  shift
  [ "$target" != native ] || return 0
  mkdir -p "$ULMAVEXA_WINEPREFIX"
  WINEPREFIX=$ULMAVEXA_WINEPREFIX wineserver -p
  "$@" wineboot --init </dev/null >/dev/null 2>&1
}

# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
