#!/usr/bin/env bash
# What ships for monitoring a fleet, checked by the programs that read it:
# the alert rules by `promtool check rules` and their cases by `promtool
# test rules`; the systemd units, as installed, by `systemd-analyze verify`,
# and the responder's hardening by `systemd-analyze security` ("OK" or
# better); the Windows kit's Task Scheduler tasks by xmllint (well-formed
# only: no Task Scheduler runs here).
# usage: monitoring_files_test.sh SOURCE BUILD
set -uo pipefail
source=$1 build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
shown=(out)  # what a failed check shows: what the program said
quiet() { kept "$@" && [ ! -s "$scratch/out" ]; }

rules=$source/tools/qvrxdiag/examples/prometheus
check "promtool check rules" kept promtool check rules "$rules/qvrxdiag-alerts.yml"
check "promtool test rules: each alert fires and stays quiet" \
  kept bash -c "cd '$rules' && promtool test rules qvrxdiag-alerts.test.yml"
# The rules docs/monitoring.md offers an operator: its YAML block that
# starts with the groups (the page's other blocks are Prometheus's settings).
awk '/^```yaml$/ { inside = 1; first = 1; next }
     /^```$/ { if (kept) exit; inside = 0; next }
     inside && first { kept = ($0 == "groups:"); first = 0 }
     inside && kept' "$source/docs/monitoring.md" >"$scratch/operator-rules.yml"
check "promtool check rules: the rules docs/monitoring.md offers" \
  kept bash -c "grep -q QvrxdiagAnyFinding '$scratch/operator-rules.yml' && promtool check rules '$scratch/operator-rules.yml'"

# Installed as a system install is, under /usr of a root of the test's own,
# beside copies of the system's targets the units refer to. verify then
# finds qvrxdiag in that root's /usr/bin and man:qvrxdiag(1) through man.
root=$scratch/root
check "the runtime component installs" \
  kept cmake --install "$build" --prefix "$root/usr" --component runtime
units=$root/usr/lib/systemd/system
cp /usr/lib/systemd/system/*.target /usr/lib/systemd/system/*.slice "$units/"
verify() {
  MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" "$@" 2>&1
  [ "${PIPESTATUS[0]}" -eq 0 ]
}
check "systemd-analyze verify says nothing of the units" \
  quiet verify "$units/qvrxdiag-metrics.service" "$units/qvrxdiag-metrics.timer" \
  "$units/qvrxdiag-peer.service"
# "→ Overall exposure level for qvrxdiag-peer.service: 1.2 OK 🙂"
exposure() {
  systemd-analyze security --offline=yes --root="$root" "$units/qvrxdiag-peer.service" 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) \([A-Z]*\).*/\1 \2/p'
}
rated_ok() { exposure >"$scratch/out"; grep -qE '^[0-9.]+ (SAFE|OK)$' "$scratch/out"; }
check "systemd-analyze security rates qvrxdiag-peer.service OK or better" rated_ok

for task in qvrxdiag-metrics-task.xml qvrxdiag-peer-task.xml; do
  check "the Task Scheduler task $task is well-formed XML" \
    quiet xmllint --noout "$source/tools/qvrxdiag/examples/windows/$task"
done

finish
