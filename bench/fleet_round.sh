#!/usr/bin/env bash
# One round of a fleet: MACHINES hosts (100), each a network namespace of
# its own on one bridge (tests/qvrxdiag/fleet_hosts.sh makes them), each
# with its node exporter and `qvrxdiag peer`, and one Prometheus scraping
# them all every second with the shipped rules. Then every host runs
# `qvrxdiag --peer` against the next PEERS (3) hosts at once, as a fleet's
# timers might: the round's wall time is from their start to the last
# one's end, then until Prometheus holds every run. Also the series
# Prometheus holds (its head), and those of qvrxdiag's metrics.
# Prints one line:
#   fleet round: M machines x P peers: round S s, scraped after S s, N series (Q qvrxdiag)
# Root only (network namespaces); runs inside one of its own.
# usage: fleet_round.sh QVRXDIAG RULES [MACHINES] [PEERS]
set -euo pipefail
tool=$1 rules=$2 machines=${3:-100} peers=${4:-3}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ "${FLEET_ROUND_IN_NAMESPACE:-}" != 1 ]; then
  FLEET_ROUND_IN_NAMESPACE=1 exec unshare -n -- "$0" "$@"
fi
ip link set lo up
[ "$machines" -le 200 ] || { echo "fleet_round: at most 200 machines" >&2; exit 2; }

names=()
declare -A number
for ((i = 0; i < machines; i++)); do
  names+=("h$i")
  number[h$i]=$((11 + i))
done
scratch=$(mktemp -d)
chmod 755 "$scratch"
# shellcheck source=../tests/qvrxdiag/fleet_hosts.sh
. "$here/../tests/qvrxdiag/fleet_hosts.sh"
finish() {
  local status=$?
  fleet_stop
  rm -rf "$scratch"
  exit "$status"
}
trap finish EXIT
fail() { echo "fleet_round: $1" >&2; exit 1; }

peer_port=47000 exporter_port=9100 prometheus_port=9090  # the namespace is the round's own
fleet_make_hosts || fail "cannot make the hosts"
fleet_start_exporters "$exporter_port"
for ((i = 0; i < machines; i++)); do
  name=h$i
  mkdir -p "$scratch/$name/logs"
  for ((p = 1; p <= peers; p++)); do
    echo "$(address_of "h$(((i + p) % machines))"):$peer_port"
  done >"$scratch/$name/peers"
  (cd "$scratch/$name" && exec nsenter -t "${host_pid[$name]}" -n -- "$tool" peer \
     --listen "$(address_of "$name"):$peer_port" --metrics "$scratch/$name/textfile/qvrxdiag-peer.prom") \
    </dev/null >/dev/null 2>"$scratch/$name/responder.err" &
  servers+=($!)
done
fleet_start_prometheus "$prometheus_port" "$exporter_port" "$rules"
wait_for 60 prometheus_ready || fail "Prometheus is not ready"
wait_for 60 every_host_up || fail "Prometheus does not scrape every host"
responders_listen() {
  local name
  for name in "${names[@]}"; do [ -s "$scratch/$name/textfile/qvrxdiag-peer.prom" ] || return 1; done
}
wait_for 60 responders_listen || fail "not every responder has written its metrics"

clients=()
start=$(date +%s.%N)
for name in "${names[@]}"; do
  (cd "$scratch/$name" && XDG_CONFIG_HOME=$scratch/$name exec timeout 300 \
     nsenter -t "${host_pid[$name]}" -n -- "$tool" --peers "$scratch/$name/peers" \
     --log-dir "$scratch/$name/logs" --metrics "$scratch/$name/textfile/qvrxdiag.prom") \
    </dev/null >/dev/null 2>&1 &
  clients+=($!)
done
for pid in "${clients[@]}"; do wait "$pid" || [ $? -eq 1 ]; done
ended=$(date +%s.%N)
every_run_scraped() {
  query 'count(qvrxdiag_peer_requests_sent)' && [ "$(awk '{print $2}' "$scratch/answer")" = $((machines * peers)) ]
}
wait_for 60 every_run_scraped || fail "Prometheus does not hold every run"
scraped=$(date +%s.%N)
sleep 2  # a rule evaluation or two more
series=$(curl -sf "$prometheus_url/metrics" | awk '$1 == "prometheus_tsdb_head_series" { print $2 }')
query 'count({__name__=~"qvrxdiag.*"})'
ours=$(awk '{print $2}' "$scratch/answer")
awk -v m="$machines" -v p="$peers" -v start="$start" -v ended="$ended" -v scraped="$scraped" \
  -v series="$series" -v ours="$ours" 'BEGIN {
    printf "fleet round: %d machines x %d peers: round %.1f s, scraped after %.1f s, %d series (%d qvrxdiag)\n",
           m, p, ended - start, scraped - start, series, ours
  }'
