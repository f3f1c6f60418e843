# What qvrxdiag's shell tests share (sourced, once the test has made its
# $scratch directory).
#   check WHAT COMMAND...
#       Runs COMMAND and says "ok: WHAT" (with "$scenario: " before WHAT
#       when the test sets one), or FAILED with the start of each file of
#       $scratch that `shown` names, and counts the failure in `failures`.
#   kept COMMAND...
#       Runs COMMAND with its output in $scratch/out, for a check that shows
#       what a failing program said.
#   finish
#       Says how many checks failed; its status is the test's.
#   wait_for SECONDS COMMAND...
#       Until COMMAND succeeds, for at most SECONDS (wait_for.sh).
#   signal_on SIGNAL PID FILE TEXT
#       Sends SIGNAL to PID once FILE holds TEXT. Where TEXT never comes
#       (within two minutes), a failed check says so and PID is ended with
#       SIGKILL instead of signalled at some other place.
# shellcheck shell=bash
# shellcheck disable=SC2154  # scratch (and scenario) are the test's
failures=0
shown=()

check() {
  local what=$1 output
  shift
  what="${scenario:+$scenario: }$what"
  if "$@"; then
    echo "ok: $what"
    return
  fi
  echo "FAILED: $what"
  for output in "${shown[@]}"; do
    [ -f "$scratch/$output" ] || continue
    echo "  $output:"
    sed 's/^/    /' "$scratch/$output" | head -80 | cut -c1-300
  done
  failures=$((failures + 1))
}

kept() { "$@" >"$scratch/out" 2>&1; }

signal_on() {
  local signal=$1 pid=$2 file=$3 text=$4
  if wait_for 120 grep -qF -- "$text" "$file"; then
    kill "-$signal" "$pid"
    return
  fi
  check "$(basename "$file") shows \"$text\" within 120 s, for SIG$signal" false
  kill -KILL "$pid"
}

finish() {
  echo "$failures failed"
  [ "$failures" -eq 0 ]
}

# shellcheck source=wait_for.sh
. "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"
