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
# usage: metrics_test.sh TARGET QVRXDIAG SCHEMA WORK HOLDER [RUNNER...]
#   TARGET  native, win32 or win64
#   SCHEMA  docs/qvrxdiag-report.schema.json, which lists every finding
#   WORK    a directory of the build's, for the Windows build's Wine prefix
#           inside the namespace (network_namespace.sh says why)
#   HOLDER  the Windows build's hold_open.exe (a reader holding FILE open);
#           natively "none"
#   RUNNER  scripts/wine-run for the Windows build
# With QVRXDIAG_METRICS_KEEP set to a directory, the clean run's file and
# the answers Prometheus gave are kept there.
set -uo pipefail
target=$1 tool=$2 schema=$3 work=$4 holder=$5
shift 5
runner=("$@")

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=network_namespace.sh
. "$here/network_namespace.sh"
tools="nft chattr jq curl python3 promtool prometheus-node-exporter"
[ "$target" != native ] || tools+=" prometheus"
enter_network_namespace "$target" "$work" wineprefix-metrics "$tools" \
  "$0" "$target" "$tool" "$schema" "$work" "$holder" "$@"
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

exporter_port=$(free_port)
prometheus-node-exporter --web.listen-address="127.0.0.1:$exporter_port" \
  --collector.disable-defaults --collector.textfile --collector.textfile.directory="$textfile" \
  >"$scratch/exporter.log" 2>&1 &
servers+=($!)
scraped() { curl -sf "http://127.0.0.1:$exporter_port/metrics" >"$scratch/scraped"; }
scenario=setup
check "the node exporter answers" wait_for 60 scraped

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
  check "Prometheus is ready" wait_for 60 ready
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
# Every sample carries the run's echo host, 127.0.0.1 unless HOST is set.
labelled() {  # labelled NAME[{LABELS}]: with host="..." last among the labels
  local label="host=\"${HOST:-127.0.0.1}\""
  case $1 in
    *\}) echo "${1%\}},$label}" ;;
    *) echo "$1{$label}" ;;
  esac
}
says() { grep -qxF "$(labelled "$1") $2" "$scratch/prom"; }
# The node exporter serves the file as it is on disk: SAMPLE VALUE, and no
# error reading the directory.
served() {
  scraped && grep -qxF "node_textfile_scrape_error 0" "$scratch/scraped" &&
    grep -qxF "$(labelled "$1") $2" "$scratch/scraped"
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
  ended=$(awk '$1 ~ /^qvrxdiag_last_run_timestamp_seconds[{]/ {print $2}' "$scratch/prom")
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
# Under a umask that leaves others their read right, as a node exporter
# running as another user needs.
(umask 002 && cd "$scratch/run" && "${runner[@]}" "$tool" --port "$port" --log-dir logs \
  --metrics ../textfile/qvrxdiag.prom) >"$scratch/out.raw" 2>"$scratch/err.raw" </dev/null
status=$?
tr -d '\r' <"$scratch/out.raw" >"$scratch/out"
tr -d '\r' <"$scratch/err.raw" >"$scratch/err"
cp "$textfile/qvrxdiag.prom" "$scratch/prom" 2>/dev/null || : >"$scratch/prom"
check "exits 0" test "$status" -eq 0
check "the file is in the textfile directory, not the log directory" \
  test -f "$textfile/qvrxdiag.prom" -a ! -e "$scratch/run/logs/qvrxdiag.prom"
if [ "$target" = native ]; then
  check "its mode is 0666 less the umask" test "$(stat -c %a "$textfile/qvrxdiag.prom")" = 664
else
  # Wine's server makes the file, under its own umask: others may read it still.
  check "others may read it" test "$(($(stat -c %#a "$textfile/qvrxdiag.prom") & 4))" -eq 4
fi
check "the log directory holds the log and nothing of the tool's own" \
  test "$(ls -A "$scratch/run/logs")" = KelvoranLog.txt
check "the textfile directory the file alone" test "$(ls -A "$textfile")" = qvrxdiag.prom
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
  check "Prometheus scraped the run" wait_for 60 seen_run
  check "the ping step: 1" answers 'qvrxdiag_step_ok{step="ping"}' '{"host":"127.0.0.1","step":"ping"} 1'
  check "a round trip" answers_like 'qvrxdiag_echo_round_trip_seconds >= 0' '\{"host":"127\.0\.0\.1"\} [0-9.e-]+'
  check "no-echo-reply: 0" answers 'qvrxdiag_finding{finding="no-echo-reply"}' '{"finding":"no-echo-reply","host":"127.0.0.1"} 0'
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
  check "Prometheus scraped the run" wait_for 60 seen_run
  check "the ping step: 0" answers 'qvrxdiag_step_ok{step="ping"}' '{"host":"127.0.0.1","step":"ping"} 0'
  check "no round trip" answers 'qvrxdiag_echo_round_trip_seconds >= 0' ''
  check "no-echo-reply: 1" answers 'qvrxdiag_finding{finding="no-echo-reply"}' '{"finding":"no-echo-reply","host":"127.0.0.1"} 1'
fi

# --- Ctrl-C during the echo, which waits its 5 s for the dropped reply ---
# Natively SIGTERM too, which systemd sends on stop and on the timer's
# timeout: the same ending, with status 143. Either way the log is closed.
scenario=interrupted
signals=(INT:130)
[ "$target" != native ] || signals+=(TERM:143)
for signal in "${signals[@]}"; do
  name=${signal%:*} expected=${signal#*:}
  rm -f "$scratch/run/KelvoranLog.txt" "$textfile/qvrxdiag.prom"
  # A file of its own, empty before the run starts, so that no earlier run's
  # echo line sends the signal early.
  : >"$scratch/interrupted.raw"
  (cd "$scratch/run" && exec "${runner[@]}" "$tool" --metrics "$textfile/qvrxdiag.prom") \
    >"$scratch/interrupted.raw" 2>"$scratch/err.raw" </dev/null &
  pid=$!
  signal_on "$name" "$pid" "$scratch/interrupted.raw" '/14  echo 127.0.0.1, up to 5 s'
  wait "$pid"
  status=$?
  tr -d '\r' <"$scratch/interrupted.raw" >"$scratch/out"
  tr -d '\r' <"$scratch/err.raw" >"$scratch/err"
  cp "$textfile/qvrxdiag.prom" "$scratch/prom" 2>/dev/null || : >"$scratch/prom"
  check "SIG$name: exits $expected" test "$status" -eq "$expected"
  check "SIG$name: promtool finds nothing to say" linted
  check "SIG$name: the exit status" says qvrxdiag_exit_status "$expected"
  check "SIG$name: the echo's step ran to its end" says 'qvrxdiag_step_result{step="ping"}' 7
  check "SIG$name: the node exporter serves it" served qvrxdiag_exit_status "$expected"
  log_closed() {
    (cd "$scratch/run" && "${runner[@]}" "$tool" log KelvoranLog.txt) >"$scratch/out" 2>&1 </dev/null
  }
  check "SIG$name: the log is closed, nothing to warn about" log_closed
done
nft flush ruleset

# --- --report FILE: the --json document, beside the metrics ---
scenario=report
run --only port-probe --port "$port" --json
steady "$scratch/out" >"$scratch/document"
run --only port-probe --port "$port" --metrics "$textfile/qvrxdiag.prom" --report "$textfile/report.json"
check "exits 0" test "$status" -eq 0
check "stdout gets the text report as without it" grep -q '^result: ' "$scratch/out"
steady "$textfile/report.json" >"$scratch/reported"
check "FILE holds what --json prints" cmp -s "$scratch/reported" "$scratch/document"
check "LF line ends only" bash -c "! grep -q \$'\r' '$textfile/report.json'"
run --only port-probe --port "$port" --report "$scratch/no-such-directory/report.json"
check "a FILE that cannot be written: exits 4" test "$status" -eq 4
check "one line names it and the system's reason" \
  bash -c "[ \$(wc -l <'$scratch/err') -eq 1 ] && grep -qE '^qvrxdiag: cannot write the report file $scratch/no-such-directory/report.json: .+' '$scratch/err'"
rm "$textfile/report.json"

# --- two targets, two files in one textfile directory ---
# Their series stay apart by the host label: the node exporter serves both
# whole and logs no collision.
scenario=two-targets
run --port "$port" --ping 127.0.0.2 --metrics "$textfile/qvrxdiag-second.prom"
cp "$textfile/qvrxdiag-second.prom" "$scratch/prom"
check "the second run exits 0" test "$status" -eq 0
check "the node exporter serves the first file" served qvrxdiag_exit_status 0
HOST=127.0.0.2 check "and the second" served qvrxdiag_exit_status 0
# Every sample of both files, as the exporter serves it (labels sorted).
all_served() {
  scraped && python3 "$here/exposition_samples.py" "$textfile"/*.prom 2>"$scratch/missing" |
    sort >"$scratch/written" &&
    python3 "$here/exposition_samples.py" "$scratch/scraped" | sort >"$scratch/served" &&
    { [ "$(wc -l <"$scratch/written")" -gt 50 ] || { echo "only $(wc -l <"$scratch/written") samples" >"$scratch/missing"; false; }; } &&
    comm -23 "$scratch/written" "$scratch/served" >"$scratch/missing" &&
    [ ! -s "$scratch/missing" ]
}
shown=(missing err)
check "the node exporter serves every sample of both" all_served
shown=(out err prom answer)
check "the node exporter's log tells no collision" \
  bash -c "! grep -i 'collected before' '$scratch/exporter.log'"
rm "$textfile/qvrxdiag-second.prom"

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

# --- Windows: a reader holding FILE open without sharing its deletion ---
# (as a Go program's os.Open does). The replace is tried again for about
# 2 s: a reader that lets go once the new file waits (its temporary file
# seen) is replaced; one that holds on gives status 4, the old file kept.
if [ "$holder" != none ]; then
  scenario=held
  hold() {  # hold UNTIL...: the holder on FILE in the background, once it holds
    : >"$scratch/held"
    "${runner[@]}" "$holder" "$textfile/qvrxdiag.prom" "$@" >"$scratch/held" 2>&1 </dev/null &
    holder_pid=$!
    wait_for 60 grep -q holding "$scratch/held"
  }
  metrics --only port-probe --port "$port"
  cp "$scratch/prom" "$scratch/before"
  check "the reader holds the file" hold "$textfile/.qvrxdiag.prom.*.part"
  metrics --only port-probe --port "$port"
  wait "$holder_pid"
  check "a reader that lets go: exits 0" test "$status" -eq 0
  check "a reader that lets go: the file is replaced" bash -c "! cmp -s '$scratch/before' '$scratch/prom'"
  cp "$scratch/prom" "$scratch/before"
  rm -f "$scratch/release"
  check "the reader holds the file" hold "$scratch/release"
  metrics --only port-probe --port "$port"
  : >"$scratch/release"
  wait "$holder_pid"
  check "a reader that holds on: exits 4" test "$status" -eq 4
  check "a reader that holds on: one line names FILE and the system's reason" \
    grep -qE "^qvrxdiag: cannot write the metrics file $textfile/qvrxdiag.prom: .+" "$scratch/err"
  check "a reader that holds on: the old file is kept" cmp -s "$scratch/before" "$scratch/prom"
  check "nothing left behind" test -z "$(find "$textfile" -name '*.part')"
fi

# --- what is not a regular file at FILE's name: left as it is, status 4 ---
# Natively a link is neither followed nor replaced. (Wine shows a Unix link
# as the file it leads to, so the Windows builds replace it as a file.)
scenario=not-a-file
mkdir -p "$scratch/odd"
cp "$scratch/before" "$scratch/odd/target"
mkfifo "$scratch/odd/fifo.prom"
ln -s target "$scratch/odd/link.prom"
mknod "$scratch/odd/device.prom" c 1 3
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$scratch/odd/socket.prom"
while IFS='|' read -r name kind test_kind; do
  [ "$target" = native ] || [ "$name" != link.prom ] || continue
  run --only port-probe --port "$port" --metrics "$scratch/odd/$name"
  check "$name: exits 4" test "$status" -eq 4
  [ "$target" != native ] ||
    check "$name: says what it is" grep -qxF \
      "qvrxdiag: cannot write the metrics file $scratch/odd/$name: it is $kind, not a regular file" \
      "$scratch/err"
  check "$name: is still $kind" test "$test_kind" "$scratch/odd/$name"
done <<'CASES'
fifo.prom|a FIFO|-p
link.prom|a symbolic link|-L
device.prom|a character device|-c
socket.prom|a socket|-S
CASES
check "the link's target is untouched" cmp -s "$scratch/before" "$scratch/odd/target"
check "nothing left behind" test -z "$(find "$scratch/odd" -name '*.part')"

# --- the temporary files of runs that died before their rename ---
# The next run removes those of its FILE whose process has ended (a number
# no process has: above Linux's pid_max, and no Windows process id), and
# keeps those of a process that lives (natively this shell) and those of
# another FILE. Natively a FILE name of 250 characters has a temporary name
# within the limit of 255 (on Windows the whole path may not be longer than
# 260).
scenario=leftovers
mkdir -p "$scratch/left"
gone=".qvrxdiag.prom.99999999-0.part .qvrxdiag.prom.99999999-17.part"
kept=".other.prom.99999999-0.part .qvrxdiag.prom.99999999-0.part.kept"
[ "$target" != native ] || kept+=" .qvrxdiag.prom.$$-0.part"
for name in $gone $kept; do : >"$scratch/left/$name"; done
run --only port-probe --port "$port" --metrics "$scratch/left/qvrxdiag.prom"
check "exits 0" test "$status" -eq 0
check "the file is written" test -s "$scratch/left/qvrxdiag.prom"
listed() { find "$scratch/left" -name '.*' -type f -printf '%P\n' | sort | paste -sd' '; }
check "only the ended runs' files are gone" test "$(listed)" = "$(tr ' ' '\n' <<<"$kept" | sort | paste -sd' ')"
if [ "$target" = native ]; then
  long=$(printf 'm%.0s' $(seq 245)).prom
  run --only port-probe --port "$port" --metrics "$scratch/left/$long"
  check "a 250-character name exits 0" test "$status" -eq 0
  check "and is written" test -s "$scratch/left/$long"
  check "and leaves no temporary file" test "$(listed)" = "$(tr ' ' '\n' <<<"$kept" | sort | paste -sd' ')"
fi

finish
