#!/usr/bin/env bash
# qvrxdiag's answers when it cannot run: its exit status and its messages.
# usage: cli_test.sh QVRXDIAG EXPORT_LIST FOREIGN LACKING_ONE ECHO_LIBRARY [RUNNER...]
#   EXPORT_LIST   the build's list of the exports, "ORDINAL NAME" a line
#   FOREIGN       a system library with none of the exports
#   LACKING_ONE   a library with every export but QVRXLogFileContents
#   ECHO_LIBRARY  "system" where the system has its own ICMP.DLL (Windows),
#                 "none" where it has none (Linux)
#   RUNNER        scripts/wine-run for the Windows build
set -uo pipefail
tool=$1 list=$2 foreign=$3 lacking_one=$4 echo_library=$5
shift 5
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
quiet() { "$@" >/dev/null; }  # for a check whose command prints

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
  quiet jq -e --arg m "$missing" '.ok == false and .steps == [] and
     (.error | startswith("cannot load the library " + $m + ": ")) and
     .summary == "no step run: " + .error' "$scratch/out"

# Every export, in ordinal order, as the message names the missing ones.
exports=$(awk '{print $2}' "$list" | paste -sd, - | sed 's/,/, /g')
check "the export list names thirteen exports" test "$(tr -cd , <<<"$exports" | wc -c)" -eq 12

run --library "$foreign"
check "a library without the exports exits 2" test "$status" -eq 2
check "and every missing export is named" \
  grep -qxF "qvrxdiag: the library $foreign lacks the exports $exports" "$scratch/err"

run --library "$lacking_one"
check "a library lacking one export exits 2" test "$status" -eq 2
check "and that export is named" \
  grep -qxF "qvrxdiag: the library $lacking_one lacks the export QVRXLogFileContents" "$scratch/err"
check "and no step runs" test ! -s "$scratch/out"
run --library "$lacking_one" --json
check "with --json the object names it" \
  quiet jq -e '.ok == false and .steps == [] and (.error | endswith(" lacks the export QVRXLogFileContents"))' \
  "$scratch/out"

# ICMP.DLL is whatever the system's loader makes of the name: Windows' own
# echo library, which has none of the exports; on Linux no file at all.
run --library ICMP.DLL
check "ICMP.DLL exits 2" test "$status" -eq 2
if [ "$echo_library" = system ]; then
  check "and lacks every export" \
    grep -qxF "qvrxdiag: the library ICMP.DLL lacks the exports $exports" "$scratch/err"
else
  check "and cannot be loaded" grep -qE "^qvrxdiag: cannot load the library ICMP.DLL: .+" "$scratch/err"
fi
check "and runs no step" test ! -s "$scratch/out"

echo "$failures failed"
[ "$failures" -eq 0 ]
