# shellcheck shell=bash disable=SC2154  # names, number and scratch are the caller's
# Sourced by the fleet test and the fleet benchmark, which run inside a
# network namespace of their own: machines, each a network namespace of
# its own on one bridge of the caller's namespace (10.77.0.0/24, static
# neighbours), each with Debian's node exporter, and one Prometheus
# scraping them all. The caller sets `names` (the hosts), `number` (the
# last byte of each one's address) and `scratch`; every process started
# is in `servers` or `host_pid`, for fleet_stop.
#   fleet_make_hosts           the bridge, the hosts, their neighbours
#   in_host NAME COMMAND...    COMMAND in NAME's namespace
#   fleet_start_exporters PORT each host's node exporter on its address,
#                              reading $scratch/NAME/textfile
#   fleet_start_prometheus PORT EXPORTER_PORT RULES
#                              Prometheus on 127.0.0.1:PORT, scraping every
#                              second, evaluating RULES every second
#   query PROMQL               its answer: answer.json, and one line per
#                              series in answer (labels as JSON, value)
#   wait_for SECONDS COMMAND...
#   fleet_stop                 ends every process started, by its id

declare -A host_pid
servers=()
address_of() { echo "10.77.0.${number[$1]}"; }
mac_of() { printf '02:77:00:00:00:%02x' "${number[$1]}"; }
name_of() {  # ADDRESS[:PORT]: the host's name
  local name
  for name in "${names[@]}"; do [ "${1%:*}" = "$(address_of "$name")" ] && echo "$name"; done
}

in_host() {
  local name=$1
  shift
  nsenter -t "${host_pid[$name]}" -n -- "$@"
}

# shellcheck source=wait_for.sh
. "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"

namespace_of_its_own() { [ "$(readlink "/proc/$1/ns/net")" != "$fleet_namespace" ]; }
fleet_make_hosts() {
  local name other
  ip link add uvf0 type bridge
  ip link set uvf0 address 02:77:00:00:00:01
  ip addr add 10.77.0.1/24 dev uvf0
  ip link set uvf0 up
  fleet_namespace=$(readlink /proc/self/ns/net)
  for name in "${names[@]}"; do
    # Bounded: the namespace goes when its last process does.
    unshare -n -- sleep 1800 </dev/null >/dev/null 2>&1 &
    host_pid[$name]=$!
  done
  for name in "${names[@]}"; do
    wait_for 60 namespace_of_its_own "${host_pid[$name]}" || return 1
    ip link add "uvf-$name" type veth peer name eth0 netns "${host_pid[$name]}" &&
      ip link set "uvf-$name" master uvf0 && ip link set "uvf-$name" up || return 1
    ip neigh replace "$(address_of "$name")" lladdr "$(mac_of "$name")" nud permanent dev uvf0
    {
      echo "link set lo up"
      echo "link set eth0 address $(mac_of "$name")"
      echo "addr add $(address_of "$name")/24 dev eth0"
      echo "link set eth0 up"
      echo "neigh replace 10.77.0.1 lladdr 02:77:00:00:00:01 nud permanent dev eth0"
      for other in "${names[@]}"; do
        [ "$other" = "$name" ] ||
          echo "neigh replace $(address_of "$other") lladdr $(mac_of "$other") nud permanent dev eth0"
      done
    } | in_host "$name" ip -batch - || return 1
  done
}

fleet_start_exporters() {
  local port=$1 name
  for name in "${names[@]}"; do
    mkdir -p "$scratch/$name/textfile"
    # nsenter itself, not in_host: its id is the exporter's.
    nsenter -t "${host_pid[$name]}" -n -- prometheus-node-exporter \
      --web.listen-address="$(address_of "$name"):$port" \
      --collector.disable-defaults --collector.textfile \
      --collector.textfile.directory="$scratch/$name/textfile" \
      </dev/null >"$scratch/$name/exporter.log" 2>&1 &
    servers+=($!)
  done
}

fleet_start_prometheus() {
  local port=$1 exporter_port=$2 rules=$3 targets="" name
  for name in "${names[@]}"; do targets+="${targets:+, }\"$(address_of "$name"):$exporter_port\""; done
  cat >"$scratch/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $rules
scrape_configs:
  - job_name: node
    static_configs:
      - targets: [$targets]
    relabel_configs:
      # The join of a client's and a responder's metrics: each machine's
      # address as its peers name it.
      - source_labels: [__address__]
        regex: '(.+):[0-9]+'
        target_label: address
EOF
  prometheus_url=http://127.0.0.1:$port
  prometheus --config.file="$scratch/prometheus.yml" --storage.tsdb.path="$scratch/tsdb" \
    --web.listen-address="127.0.0.1:$port" --log.level=warn \
    </dev/null >"$scratch/prometheus.log" 2>&1 &
  servers+=($!)
}

query() {
  curl -sf --get "$prometheus_url/api/v1/query" --data-urlencode "query=$1" >"$scratch/answer.json" &&
    jq -r '.data.result[] | "\(.metric | tojson) \(.value[1])"' "$scratch/answer.json" >"$scratch/answer"
}
prometheus_ready() { curl -sf "$prometheus_url/-/ready" >/dev/null; }
every_host_up() { query 'sum(up)' && [ "$(awk '{print $2}' "$scratch/answer")" = "${#names[@]}" ]; }

fleet_stop() {
  local pid
  for pid in "${servers[@]}" "${host_pid[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${servers[@]}" "${host_pid[@]}"; do wait "$pid" 2>/dev/null || :; done
}
