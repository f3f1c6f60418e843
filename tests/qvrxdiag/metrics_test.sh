#!/usr/bin/env bash
# qvrxdiag --metrics read by the real engine, inside a network namespace of
# its own: Debian's node exporter reads the directory qvrxdiag writes into
# (its textfile collector) and, natively, Prometheus scrapes it every second
# and is asked for a step's state, the round trip and a finding, on a clean
# run and with echo requests dropped by the namespace's packet filter. Every
# file written (clean, failing, interrupted, cut down with --only) passes
# `promtool check metrics`, and so does that of a library that cannot be
# loaded; the report is the same with and without
# --metrics; a FILE that cannot be written leaves nothing behind and gives
# status 4. Both servers listen on loopback on ports chosen at run time and
# are stopped by their process ids.
# usage: metrics_test.sh TARGET QVRXDIAG SCHEMA WORK [RUNNER...]
#   TARGET  native, win32 or win64
#   SCHEMA  docs/qvrxdiag-report.schema.json, which lists every finding
#   WORK    a directory of the build's, for the Windows build's Wine prefix
#           inside the namespace (network_namespace.sh says why)
#   RUNNER  scripts/wine-run for the Windows build
# With QVRXDIAG_METRICS_KEEP set to a directory, the clean run's file and
# the answers Prometheus gave are kept there.
set -uo pipefail
target=$1 tool=$2 schema=$3 work=$4
shift 4
runner=("$@")

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=network_namespace.sh
. "$here/network_namespace.sh"
tools="nft chattr jq curl python3 promtool prometheus-node-exporter"
[ "$target" != native ] || tools+=" prometheus"
enter_network_namespace "$target" "$work" wineprefix-metrics "$tools" \
  "$0" "$target" "$tool" "$schema" "$work" "$@"
scratch=$(mktemp -d)
chmod 755 "$scratch"
textfile=$scratch/textfile   # what the node exporter reads
# The log's record natively goes into the test's own directory, never the
# user's, nor one that a test running beside this one shares.
export XDG_CONFIG_HOME=$scratch/config
mkdir -p "$textfile" "$scratch/run"
servers=()
cleanup() {
  local pid
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null; done
  chattr -i "$scratch/locked" 2>/dev/null
  [ "$target" != native ] && WINEPREFIX=$ULMAVEXA_WINEPREFIX wineserver -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

shown=(out err prom answer)  # what a failed check shows

# A clean machine: an adapter with an address and a default route, as in
# machine_test.sh's veth-gateway.
ip link add uvm0 type veth peer name uvm1
ip addr add 10.201.0.5/24 dev uvm0
ip addr add 10.201.0.1/24 dev uvm1
ip link set uvm0 up
ip link set uvm1 up
ip route add default via 10.201.0.254 dev uvm0

start_namespace_wine "$target" "${runner[@]}"

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# wait_for SECONDS COMMAND...: until COMMAND succeeds, a tenth of a second
# apart, at most SECONDS.
wait_for() {
  local tries=$(($1 * 10))
  shift
  while ! "$@" 2>/dev/null; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

exporter_port=$(free_port)
prometheus-node-exporter --web.listen-address="127.0.0.1:$exporter_port" \
  --collector.disable-defaults --collector.textfile --collector.textfile.directory="$textfile" \
  >"$scratch/exporter.log" 2>&1 &
servers+=($!)
scraped() { curl -sf "http://127.0.0.1:$exporter_port/metrics" >"$scratch/scraped"; }
scenario=setup
check "the node exporter answers" wait_for 10 scraped

if [ "$target" = native ]; then
  prometheus_port=$(free_port)
  cat >"$scratch/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ["127.0.0.1:$exporter_port"]
EOF
  prometheus --config.file="$scratch/prometheus.yml" --storage.tsdb.path="$scratch/tsdb" \
    --web.listen-address="127.0.0.1:$prometheus_port" --log.level=warn \
    >"$scratch/prometheus.log" 2>&1 &
  servers+=($!)
  ready() { curl -sf "http://127.0.0.1:$prometheus_port/-/ready" >/dev/null; }
  check "Prometheus is ready" wait_for 20 ready
fi

# metrics ARGS...: runs qvrxdiag in the run directory with ARGS and
# --metrics into the textfile directory; stdout, stderr (CR LF made LF) in
# out and err, the status in $status, the file in prom.
metrics() {
  run "$@" --metrics "$textfile/qvrxdiag.prom"
  cp "$textfile/qvrxdiag.prom" "$scratch/prom" 2>/dev/null || : >"$scratch/prom"
}
run() {
  (cd "$scratch/run" && "${runner[@]}" "$tool" "$@") >"$scratch/out.raw" 2>"$scratch/err.raw" </dev/null
  status=$?
  tr -d '\r' <"$scratch/out.raw" >"$scratch/out"
  tr -d '\r' <"$scratch/err.raw" >"$scratch/err"
}
# The file passes promtool's lint, holds LF line ends only, and says VALUE
# for the sample SAMPLE.
linted() { promtool check metrics <"$scratch/prom" >"$scratch/lint" 2>&1 && [ ! -s "$scratch/lint" ]; }
no_cr() { [ -s "$scratch/prom" ] && ! grep -q $'\r' "$scratch/prom"; }
says() { grep -qxF "$1 $2" "$scratch/prom"; }
# The node exporter serves the file as it is on disk: SAMPLE VALUE, and no
# error reading the directory.
served() {
  scraped && grep -qxF "node_textfile_scrape_error 0" "$scratch/scraped" &&
    grep -qxF "$1 $2" "$scratch/scraped"
}
# What any two runs measure differently: the echo's round trip, the steps'
# durations.
steady() {
  sed -E -e 's/ in [0-9]+ ms/ in N ms/' -e 's/"(round_trip_ms|duration_ms)":[0-9.e-]+/"\1":N/g' "$1"
}

# query PROMQL: Prometheus's answer, the result's values one a line as
# "LABELS VALUE", in answer.
query() {
  curl -sf --get "http://127.0.0.1:$prometheus_port/api/v1/query" --data-urlencode "query=$1" \
    >"$scratch/answer.json" &&
    jq -r '.data.result[] | "\(.metric | del(.__name__, .instance, .job) | tojson) \(.value[1])"' \
      "$scratch/answer.json" >"$scratch/answer"
}
keep() {  # keep NAME: the answer, for the closing note
  [ -n "${QVRXDIAG_METRICS_KEEP:-}" ] || return 0
  mkdir -p "$QVRXDIAG_METRICS_KEEP"
  { echo "query: $1"; cat "$scratch/answer.json"; echo; } >>"$QVRXDIAG_METRICS_KEEP/$target-answers.txt"
}
# Prometheus has scraped the run that ended at the file's timestamp.
seen_run() {
  local ended
  ended=$(awk '$1 == "qvrxdiag_last_run_timestamp_seconds" {print $2}' "$scratch/prom")
  query qvrxdiag_last_run_timestamp_seconds &&
    [ "$(awk '{print $2}' "$scratch/answer")" = "$ended" ]
}
answers() {  # answers PROMQL EXPECTED: Prometheus's answer is EXPECTED ("" for none)
  query "$1" && keep "$1" && [ "$(cat "$scratch/answer")" = "$2" ]
}
answers_like() {  # answers_like PROMQL REGEX: the whole answer matches REGEX
  query "$1" && keep "$1" && [[ "$(cat "$scratch/answer")" =~ ^$2$ ]]
}

# --- a clean run, with --log-dir elsewhere: FILE is taken from where qvrxdiag started ---
scenario=clean
mkdir -p "$scratch/run/logs"
port=$(free_port)
run --port "$port" --log-dir logs
cp "$scratch/out" "$scratch/plain"
(cd "$scratch/run" && "${runner[@]}" "$tool" --port "$port" --log-dir logs \
  --metrics ../textfile/qvrxdiag.prom) >"$scratch/out.raw" 2>"$scratch/err.raw" </dev/null
status=$?
tr -d '\r' <"$scratch/out.raw" >"$scratch/out"
tr -d '\r' <"$scratch/err.raw" >"$scratch/err"
cp "$textfile/qvrxdiag.prom" "$scratch/prom" 2>/dev/null || : >"$scratch/prom"
check "exits 0" test "$status" -eq 0
check "the file is in the textfile directory, not the log directory" \
  test -f "$textfile/qvrxdiag.prom" -a ! -e "$scratch/run/logs/qvrxdiag.prom"
check "promtool finds nothing to say" linted
check "LF line ends only" no_cr
check "under 16 KiB" test "$(stat -c %s "$scratch/prom")" -lt 16384
check "the exit status" says qvrxdiag_exit_status 0
check "the ping step ok" says 'qvrxdiag_step_ok{step="ping"}' 1
check "the library check" says qvrxdiag_library_check_ok 1
check "every step that ran" test "$(grep -c '^qvrxdiag_step_ok{' "$scratch/prom")" -eq 14
check "a sample for every finding about the machine" \
  test "$(grep -c '^qvrxdiag_finding{' "$scratch/prom")" -eq \
  "$(jq '[."$defs".finding.properties.finding.enum[] | select(startswith("peer-") | not)] | length' "$schema")"
check "the target" grep -qE "^qvrxdiag_info\{version=\"[0-9.]+\",target=\"$target\",library=\".+\"\} 1$" "$scratch/prom"
check "the text report is the same as without --metrics" cmp -s <(steady "$scratch/plain") <(steady "$scratch/out")
check "nothing on stderr" test ! -s "$scratch/err"
check "the node exporter serves it" served 'qvrxdiag_finding{finding="no-echo-reply"}' 0
[ -n "${QVRXDIAG_METRICS_KEEP:-}" ] && mkdir -p "$QVRXDIAG_METRICS_KEEP" &&
  cp "$scratch/prom" "$QVRXDIAG_METRICS_KEEP/$target-clean.prom"
for output in --json --json-lines; do
  run --port "$port" "$output"
  cp "$scratch/out" "$scratch/plain"
  metrics --port "$port" "$output"
  check "$output is the same as without --metrics" cmp -s <(steady "$scratch/plain") <(steady "$scratch/out")
  check "$output: its file passes promtool" linted
done
if [ "$target" = native ]; then
  check "Prometheus scraped the run" wait_for 15 seen_run
  check "the ping step: 1" answers 'qvrxdiag_step_ok{step="ping"}' '{"step":"ping"} 1'
  check "a round trip" answers_like 'qvrxdiag_echo_round_trip_seconds >= 0' '\{"host":"127\.0\.0\.1"\} [0-9.e-]+'
  check "no-echo-reply: 0" answers 'qvrxdiag_finding{finding="no-echo-reply"}' '{"finding":"no-echo-reply"} 0'
fi

# --- cut down with --only: only those steps' samples ---
scenario=only
metrics --only firewall-state,ping
check "exits 0" test "$status" -eq 0
check "promtool finds nothing to say" linted
check "two steps" test "$(grep -c '^qvrxdiag_step_ok{' "$scratch/prom")" -eq 2
check "no walk, so no adapters" bash -c "! grep -q '^qvrxdiag_adapters' '$scratch/prom'"

# --- a library that cannot be loaded: no step, the check failed ---
scenario=no-library
metrics --library "no-such-library-$$.dll"
check "exits 3" test "$status" -eq 3
check "promtool finds nothing to say" linted
check "the exit status" says qvrxdiag_exit_status 3
check "the library check failed" says qvrxdiag_library_check_ok 0
check "no step's sample" bash -c "! grep -q '^qvrxdiag_step_' '$scratch/prom'"

# --- a log directory that may not be written: a failing run ---
scenario=failing
mkdir -p "$scratch/locked"
chattr +i "$scratch/locked"
metrics --log-dir "$scratch/locked" --skip ping
check "exits 1" test "$status" -eq 1
check "promtool finds nothing to say" linted
check "LF line ends only" no_cr
check "the finding" says 'qvrxdiag_finding{finding="log-directory-not-writable"}' 1
check "the log's step failed" says 'qvrxdiag_step_ok{step="init-log"}' 0
check "the exit status" says qvrxdiag_exit_status 1
check "the node exporter serves it" served 'qvrxdiag_finding{finding="log-directory-not-writable"}' 1
chattr -i "$scratch/locked"

# --- echo requests dropped inside the namespace ---
nft add table inet uvm
nft add chain inet uvm input '{ type filter hook input priority 0; policy accept; }'
nft add rule inet uvm input icmp type echo-request drop
if [ "$target" = native ]; then
  scenario=echo-dropped
  metrics
  check "exits 1" test "$status" -eq 1
  check "promtool finds nothing to say" linted
  check "no round trip without a reply" bash -c "! grep -q '^qvrxdiag_echo_round_trip_seconds' '$scratch/prom'"
  check "the firewall is on" says qvrxdiag_firewall_enabled 1
  check "Prometheus scraped the run" wait_for 15 seen_run
  check "the ping step: 0" answers 'qvrxdiag_step_ok{step="ping"}' '{"step":"ping"} 0'
  check "no round trip" answers 'qvrxdiag_echo_round_trip_seconds >= 0' ''
  check "no-echo-reply: 1" answers 'qvrxdiag_finding{finding="no-echo-reply"}' '{"finding":"no-echo-reply"} 1'
fi

# --- Ctrl-C during the echo, which waits its 5 s for the dropped reply ---
scenario=interrupted
# A file of its own, empty before the run starts, so that no earlier run's
# echo line sends the signal early.
: >"$scratch/interrupted.raw"
(cd "$scratch/run" && exec "${runner[@]}" "$tool" --metrics "$textfile/qvrxdiag.prom") \
  >"$scratch/interrupted.raw" 2>"$scratch/err.raw" </dev/null &
pid=$!
echo_started() { grep -qF '/14  echo 127.0.0.1, up to 5 s' "$scratch/interrupted.raw"; }
check "the echo starts" wait_for 15 echo_started
kill -INT "$pid"
wait "$pid"
status=$?
tr -d '\r' <"$scratch/interrupted.raw" >"$scratch/out"
tr -d '\r' <"$scratch/err.raw" >"$scratch/err"
cp "$textfile/qvrxdiag.prom" "$scratch/prom"
check "exits 130" test "$status" -eq 130
check "promtool finds nothing to say" linted
check "the exit status" says qvrxdiag_exit_status 130
check "the echo's step ran to its end" says 'qvrxdiag_step_result{step="ping"}' 7
check "the node exporter serves it" served qvrxdiag_exit_status 130
nft flush ruleset

# --- a FILE that cannot be written ---
scenario=unwritable
run --only port-probe --port "$port"
cp "$scratch/out" "$scratch/plain"
cp "$textfile/qvrxdiag.prom" "$scratch/before"
mkdir -p "$scratch/taken.prom"
for file in "$scratch/no-such-directory/qvrxdiag.prom" "$scratch/taken.prom"; do
  run --only port-probe --port "$port" --metrics "$file"
  check "$file: exits 4" test "$status" -eq 4
  check "$file: one line names it and the system's reason" \
    bash -c "[ \$(wc -l <'$scratch/err') -eq 1 ] && grep -qE '^qvrxdiag: cannot write the metrics file $file: .+' '$scratch/err'"
  check "$file: the report is still printed" cmp -s "$scratch/plain" "$scratch/out"
done
check "nothing left behind" test -z "$(find "$scratch" -maxdepth 1 -name '*.part')"
check "the old file is untouched" cmp -s "$scratch/before" "$textfile/qvrxdiag.prom"
run --only port-probe --port "$port" --json --metrics "$scratch/taken.prom"
check "the JSON's exit status says so too" bash -c "jq -e '.exit_status == 4' '$scratch/out' >/dev/null"

finish
