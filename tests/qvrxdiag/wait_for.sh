# shellcheck shell=bash
# Sourced by lib.sh and fleet_hosts.sh.
#   wait_for SECONDS COMMAND...
#       Until COMMAND succeeds, a tenth of a second apart, for at most
#       SECONDS of the clock (COMMAND's own time included); fails when it
#       never does. Waits for what comes at its own pace under Wine or on
#       loaded cores, so the bounds are generous: only a failure waits them
#       out.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
