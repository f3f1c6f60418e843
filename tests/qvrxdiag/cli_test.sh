#!/usr/bin/env bash
# qvrxdiag's answers when it cannot run: its exit status and its messages.
# usage: cli_test.sh QVRXDIAG LIBRARY_WITHOUT_THE_EXPORTS [RUNNER...]
# (RUNNER: scripts/wine-run for the Windows build)
set -uo pipefail
tool=$1 foreign=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else
    echo "FAILED: $what"
    echo "  stdout:"; sed 's/^/    /' "$scratch/out"
    echo "  stderr:"; sed 's/^/    /' "$scratch/err"
    failures=$((failures + 1))
  fi
}
runner=("$@")

# run ARGS...: runs the tool with ARGS, leaves its exit status in $status and
# its outputs in out and err, with a Windows console's CR LF made LF.
run() {
  local args=("$@")
  "${runner[@]}" "$tool" "${args[@]}" >"$scratch/out.raw" 2>"$scratch/err.raw" </dev/null
  status=$?
  tr -d '\r' <"$scratch/out.raw" >"$scratch/out"
  tr -d '\r' <"$scratch/err.raw" >"$scratch/err"
}

run --help
check "--help exits 0" test "$status" -eq 0
for option in --library --ping --json --help "Exit status" "  2  the library could not be loaded"; do
  check "--help names '$option'" grep -qF -- "$option" "$scratch/out"
done

run --no-such-option
check "an unknown option exits 2" test "$status" -eq 2
check "and is named" grep -qxF "qvrxdiag: unexpected argument '--no-such-option'" "$scratch/err"

run --ping
check "--ping without a host exits 2" test "$status" -eq 2

missing=no-such-library-$$.dll
run --library "$missing"
check "a library that cannot be loaded exits 2" test "$status" -eq 2
# The loader's own reason follows the name.
check "and is named, with the loader's reason" \
  grep -qE "^qvrxdiag: cannot load the library $missing: .+" "$scratch/err"

run --library "$missing" --json
check "with --json it exits 2 as well" test "$status" -eq 2
# shellcheck disable=SC2016  # the jq program, not the shell, expands $m
check "and stdout holds one JSON object telling why" \
  jq -e --arg m "$missing" '.ok == false and .steps == [] and
     (.error | startswith("cannot load the library " + $m + ": ")) and
     .summary == "no step run: " + .error' "$scratch/out" >/dev/null

run --library "$foreign"
check "a library without the exports exits 2" test "$status" -eq 2
exports="QVRXSetLogLevel, QVRXInitLog, QVRXWriteLog, QVRXSeekLogFileToEnd, QVRXCloseLog, QVRXDumpAdapterInfo, QVRXGetAdapterInfo, QVRXIsFirewallEnabled, QVRXGetLocalPortStatus, QVRXSendMessage, QVRXReceiveMessage, QVRXPing"
check "and every missing export is named" \
  grep -qxF "qvrxdiag: the library $foreign lacks the exports $exports" "$scratch/err"

echo "$failures failed"
[ "$failures" -eq 0 ]
