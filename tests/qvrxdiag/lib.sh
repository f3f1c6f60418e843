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

finish() {
  echo "$failures failed"
  [ "$failures" -eq 0 ]
}
