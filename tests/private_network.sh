#!/usr/bin/env bash
# Runs a test program inside a network namespace of its own, loopback only,
# with ULMAVEXA_PRIVATE_NETWORK set: there no name server can be reached
# and no address off loopback has a route. Under Wine the program runs in
# a Wine prefix and with a wineserver of the namespace's own, so that Wine's
# resolver and echo see the namespace. Root only; skipped (77) otherwise.
# usage: private_network.sh TARGET WORK PROGRAM ARGUMENT [RUNNER...]
#   TARGET    native, win32 or win64
#   WORK      a directory of the build's, for the namespace's Wine prefix
#   ARGUMENT  the program's one argument (a test filter)
#   RUNNER    scripts/wine-run for the Windows builds
set -uo pipefail
target=$1 work=$2 program=$3 argument=$4
shift 4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# shellcheck source=qvrxdiag/network_namespace.sh
. "$here/qvrxdiag/network_namespace.sh"
enter_network_namespace "$target" "$work" wineprefix-private-network "" \
  "$0" "$target" "$work" "$program" "$argument" "$@"
[ "$target" = native ] || trap 'WINEPREFIX=$ULMAVEXA_WINEPREFIX wineserver -k 2>/dev/null' EXIT
start_namespace_wine "$target" "$@"
ULMAVEXA_PRIVATE_NETWORK=1 "$@" "$program" "$argument"
