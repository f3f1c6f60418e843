#!/usr/bin/env bash
# qvrxdiag's report on machines of the test's own making, inside a network
# namespace of its own: loopback only; a veth adapter; an address and a
# gateway; a packet filter and a port held by another socket; a log
# directory that may not be written; Ctrl-C in the middle of the echo; the
# configuration tool ended by SIGINT; an ordinary user. Each run's text, JSON document and JSON lines are read back,
# the JSON checked against the schema. Never touches the machine's own
# interfaces or packet filter.
# usage: machine_test.sh TARGET QVRXDIAG PYTHON3 SCHEMA WORK [RUNNER...]
#   TARGET  native, win32 or win64
#   WORK    a directory of the build's for the Windows build's Wine prefix
#           inside the namespace (its Wine must run there, with its own
#           wineserver, to see the namespace's interfaces)
#   RUNNER  scripts/wine-run for the Windows build
# With QVRXDIAG_REPORTS set to a directory, every run's text and JSON are
# kept there as TARGET-SCENARIO.txt and .json.
set -uo pipefail
target=$1 tool=$2 python=$3 schema=$4 work=$5
shift 5
runner=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# shellcheck source=network_namespace.sh
. "$here/network_namespace.sh"
enter_network_namespace "$target" "$work" wineprefix-netns "nft chattr jq" \
  "$0" "$target" "$tool" "$python" "$schema" "$work" "$@"
scratch=$(mktemp -d)
chmod 755 "$scratch"
held=""
cleanup() {
  [ -n "$held" ] && kill "$held" 2>/dev/null
  chattr -i "$scratch/locked" 2>/dev/null
  [ "$target" != native ] && WINEPREFIX=$ULMAVEXA_WINEPREFIX wineserver -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
start_namespace_wine "$target" "${runner[@]}"

shown=(text json lines err)  # what a failed check shows
quiet() { "$@" >/dev/null; }
valid() { "$python" "$here/validate_json_lines.py" "$schema" "$@"; }
has() { grep -qF -- "$1" "$scratch/text"; }       # has TEXT: the text report holds it
json() { quiet jq -e "$@" "$scratch/json"; }      # json FILTER: true of the document

# report ARGS...: runs the tool three times in a directory of its own, as
# text, --json and --json-lines; the outputs in text, json and lines (CR LF
# made LF), the text run's stderr in err and status in $status.
report() {
  local run=$scratch/run
  rm -rf "$run" && mkdir -p "$run" && chmod 777 "$run"
  local output option
  for output in text json lines; do
    case $output in text) option=() ;; json) option=(--json) ;; lines) option=(--json-lines) ;; esac
    (cd "$run" && "${as_user[@]}" "${runner[@]}" "$tool" "$@" "${option[@]}") \
      >"$scratch/$output.raw" 2>"$scratch/$output.err" </dev/null
    local code=$?
    tr -d '\r' <"$scratch/$output.raw" >"$scratch/$output"
    if [ "$output" = text ]; then status=$code; tr -d '\r' <"$scratch/text.err" >"$scratch/err"; fi
    [ "$output" = json ] && json_status=$code
  done
  if [ -n "${QVRXDIAG_REPORTS:-}" ]; then
    mkdir -p "$QVRXDIAG_REPORTS"
    cp "$scratch/text" "$QVRXDIAG_REPORTS/$target-$scenario.txt"
    jq . "$scratch/json" >"$QVRXDIAG_REPORTS/$target-$scenario.json"
  fi
}
as_user=()

# Checks every run of a scenario shares: the schema, the three outputs
# agreeing, the exit status, the findings by name.
common() {  # common STATUS FINDING...
  local expected=$1
  shift
  local findings
  findings=$(printf '%s\n' "$@" | jq -R . | jq -sc .)
  [ $# -eq 0 ] && findings='[]'
  check "exits $expected" test "$status" -eq "$expected"
  check "--json exits $expected too" test "$json_status" -eq "$expected"
  check "the document and the lines are valid" valid "$scratch/json" "$scratch/lines"
  # shellcheck disable=SC2016  # the jq program, not the shell, expands $f
  check "the findings are $findings" json --argjson f "$findings" '[.findings[].finding] == $f'
  # shellcheck disable=SC2016  # and $d
  check "the JSON lines end with the same summary" quiet jq -se --slurpfile d "$scratch/json" \
    '.[-1] == ($d[0] | del(.steps) | .type = "summary") and
     ([.[:-1][] | del(.meaning, .port, .bytes, .round_trip_ms, .printed, .duration_ms)] ==
      [$d[0].steps[] | del(.meaning, .port, .bytes, .round_trip_ms, .printed, .duration_ms)])' "$scratch/lines"
  check "the text ends with the summary line" \
    test "$(tail -n 1 "$scratch/text")" = "result: $(jq -r .summary "$scratch/json")"
  check "the findings are listed in the text" \
    test "$(grep -c '^  [0-9]*\. .* (.*)$' "$scratch/text")" -eq $#
  check "nothing strays onto stderr" test ! -s "$scratch/err"
}

# --- loopback only ---
scenario=loopback
report
common 1 no-adapter
check "the walk's restart call listed no adapter" \
  json '.steps[] | select(.step == "adapter-walk") | .result == -1 and .status == "failed" and .adapters == []'
check "the library answered as documented" json '.library_check.passed'
check "the text names the finding" has "  1. no adapter besides loopback (no-adapter)"
check "and its cause" json '.findings[0].cause | test("never lists loopback|loopback is never listed")'
check "the echo to loopback came back" \
  json '.steps[] | select(.step == "ping") | .result == 0 and (.round_trip_ms | type) == "number"'
check "each step is shown with its wait bound" has "/14  echo 127.0.0.1, up to 5 s ..."

# --- a veth adapter: 10.200.0.5/24 with the hardware address 02:11:22:33:44:55 ---
# Its peer comes first (index 20), so the adapter is delivered by a
# stepping call: its name and the first four bytes of its hardware address.
ip link add uvx0 index 21 type veth peer name uvx1 index 20
ip link set uvx0 address 02:11:22:33:44:55
ip link set uvx1 address 02:00:00:00:00:02
ip addr add 10.200.0.5/24 dev uvx0
ip link set uvx0 up
ip link set uvx1 up
scenario=veth
report
common 1 no-ipv4-address no-default-gateway
check "two adapters" json '.steps[] | select(.step == "adapter-walk") | (.adapters | length) == 2'
check "the first from the restart call, without an IPv4 address" \
  json '.steps[] | select(.step == "adapter-walk") | .adapters[0] |
        .record == "restart" and .ipv4_address == "0.0.0.0" and .gateway == "0.0.0.0" and
        (.description | type) == "string" and (has("adapter_name") | not)'
check "the veth adapter from a stepping call, its hardware address decoded" \
  json '.steps[] | select(.step == "adapter-walk") | .adapters[1] |
        .record == "stepping" and .hardware_address_first_4_bytes == "02-11-22-33" and
        .hardware_address_number == 857870594 and (has("ipv4_address") | not)'
if [ "$target" = native ]; then
  check "under their names" \
    json '.steps[] | select(.step == "adapter-walk") | .adapters[0].description == "uvx1" and
          .adapters[1].adapter_name == "uvx0" and .adapters[1].dhcp_enabled == false'
  check "DHCP as No" has "          DHCP                             No"
fi
check "the text names the restart record's fields" has "          IPv4 address                     0.0.0.0"
check "and the stepping record's" has "          hardware address, first 4 bytes  02-11-22-33"
check "never the number as an address" bash -c "! grep -q 857870594 '$scratch/text'"

# --- an address on the peer, and a default route ---
ip addr add 10.200.0.1/24 dev uvx1
ip route add default via 10.200.0.254 dev uvx0
scenario=veth-gateway
report
common 0
check "the gateway is shown on the adapter that has it" \
  json '.steps[] | select(.step == "adapter-walk") |
        .adapters[0].ipv4_address == "10.200.0.1" and .adapters[1].gateway == "10.200.0.254"'
check "the text says so" has "findings about this machine: none"
check "every step ok" has "result: 14 steps run: all ok; library check passed; no findings"

# --- a packet filter that rejects echo requests, and a port another socket holds ---
nft add table inet uvx
nft add chain inet uvx input '{ type filter hook input priority 0; policy accept; }'
nft add rule inet uvx input icmp type echo-request reject
exec 3< <(exec "$python" -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
time.sleep(600)')
held=$!
read -r port <&3
scenario=filtered
report --port "$port"
if [ "$target" = native ]; then
  # Wine answers the firewall query itself and knows nothing of nftables.
  common 1 firewall-on port-in-use echo-rejected
  check "the firewall is on" \
    json '.steps[] | select(.step == "firewall-state") | .result == 1 and .firewall_enabled == true'
else
  common 1 port-in-use echo-rejected
fi
# shellcheck disable=SC2016  # the jq program expands $p
check "the port probe finds the port taken" \
  json --argjson p "$port" '.steps[] | select(.step == "port-probe") | .result == 0 and .port == $p'
check "one finding explains the three steps on that port" \
  json '.findings[] | select(.finding == "port-in-use") |
        .steps == ["port-probe", "send-message", "receive-message"]'
check "the echo's error ends it with 7" json '.steps[] | select(.step == "ping") | .result == 7'
check "the step tells the error from no reply" has "FAILED, result 7: an ICMP error came back"
if [ "$target" = native ]; then
  check "and which error it was" grep -qE "echo 127\.0\.0\.1, .* after [0-9]+ ms \(port unreachable\)$" "$scratch/text"
fi
check "its finding names the cause" has "echo requests to the loopback address never leave the machine"
kill "$held" && held=""
exec 3<&-
nft flush ruleset

# --- a log directory that may not be written (even by root) ---
mkdir -p "$scratch/locked"
chattr +i "$scratch/locked"
scenario=unwritable
report --log-dir "$scratch/locked"
common 1 log-directory-not-writable
check "one finding for every step the directory failed" \
  json '.findings[0].steps == ["init-log", "write-log-start", "write-log-library",
        "seek-log-to-end", "dump-adapter-info", "write-log-end"]'
check "the dump does not blame the configuration tool" \
  json '[.findings[].finding] | index("adapter-dump-failed") == null'
check "the dump says its file could not be made" \
  json '.steps[] | select(.step == "dump-adapter-info") | .result == 1 and (.meaning | test("qvrxtemp.dat"))'
check "the steps say why" has "FAILED, result 1: entry not written (the log directory is not writable)"
check "the directory is said not writable" \
  json '.log_directory.writable == false and (.log_directory.problem | length) > 0'
chattr -i "$scratch/locked"

# --- a log directory on a full device: a tmpfs of 16 KiB, filled, in a
# mount namespace of the run's own (natively: Wine's server, outside it,
# opens the files) ---
if [ "$target" = native ]; then
  scenario=disk-full
  mkdir -p "$scratch/full"
  # shellcheck disable=SC2016  # the inner shell expands them
  as_user=(unshare -m --propagation private sh -c 'mount -t tmpfs -o size=16k tmpfs "$0" &&
    { dd if=/dev/zero of="$0/filler" bs=4096 2>/dev/null; exec "$@"; }' "$scratch/full")
  report --log-dir "$scratch/full"
  as_user=()
  common 1 log-disk-full
  check "one finding for the four steps the device failed" \
    json '.findings[0].steps == ["init-log", "write-log-start", "write-log-library", "write-log-end"]'
  check "it says what was seen" json '.findings[0].seen | test("no space left on its device \\(0 bytes free\\)")'
  check "the steps say why" has "(no space left on the log directory's device)"
fi

# --- Ctrl-C while the echo waits: echo requests dropped, so it waits its 5 s ---
nft add table inet uvx
nft add chain inet uvx input '{ type filter hook input priority 0; policy accept; }'
nft add rule inet uvx input icmp type echo-request drop
# interrupt OPTION [TWICE]: starts a run, waits for the echo's start line
# (or, for JSON lines, the object of the step before it), sends SIGINT.
interrupt() {
  local mode=$1 twice=${2:-} run=$scratch/run pid
  local modes=()
  [ -n "$mode" ] && modes=("$mode")
  rm -rf "$run" && mkdir -p "$run"
  # Emptied before the run starts: an earlier run's lines there would send
  # the signal early (before Wine, under load, even has its handler).
  : >"$scratch/text.raw"
  : >"$scratch/err.raw"
  (cd "$run" && exec "${runner[@]}" "$tool" "${modes[@]}") >"$scratch/text.raw" 2>"$scratch/err.raw" </dev/null &
  pid=$!
  local waiting='/14  echo 127.0.0.1, up to 5 s'
  [ -n "$mode" ] && waiting='"step":"receive-message"'
  signal_on INT "$pid" "$scratch/text.raw" "$waiting"
  [ -z "$twice" ] || signal_on INT "$pid" "$scratch/err.raw" "interrupted"
  wait "$pid"
  status=$?
  tr -d '\r' <"$scratch/text.raw" >"$scratch/text"
  tr -d '\r' <"$scratch/err.raw" >"$scratch/err"
}
log_json() { (cd "$scratch/run" && "${runner[@]}" "$tool" log KelvoranLog.txt --json) | tr -d '\r'; }
scenario=interrupted
interrupt ""
check "exits 130" test "$status" -eq 130
check "tells at once what it waits for" grep -qxF \
  "qvrxdiag: interrupted; waiting for the call in progress (echo 127.0.0.1, up to 5 s), then closing the log (Ctrl-C again to stop at once)" \
  "$scratch/err"
check "ends the echo step and writes the last entry and the close" \
  bash -c "grep -q '^12/14  echo 127.0.0.1, up to 5 s \.* FAILED, result 7: no echo reply within 5 s$' '$scratch/text' &&
           grep -q '^13/14  write the last entry \.* ok, result 0: entry written' '$scratch/text' &&
           grep -q '^14/14  close the log \.* ok, result 0: ' '$scratch/text'"
check "says where it was interrupted" has "interrupted (Ctrl-C) during echo 127.0.0.1"
check "and reports what it measured" has "result: interrupted during echo 127.0.0.1; 14 steps run:"
log_json >"$scratch/log"
check "the log was closed" quiet jq -se '.[0].type == "header" and .[0].closed == true' "$scratch/log"
check "its last entry says the run was interrupted" \
  quiet jq -se '[.[] | select(.type == "entry")][-1].text == "diagnostic run interrupted"' "$scratch/log"

scenario=interrupted-json-lines
interrupt --json-lines
check "exits 130" test "$status" -eq 130
check "its lines are valid" valid "$scratch/text"
# The lines show no step's start: the signal may also come just before the echo.
check "the summary says so" quiet jq -se '.[-1].type == "summary" and .[-1].interrupted == true and
  .[-1].exit_status == 130 and
  (.[-1].interrupted_during == "echo 127.0.0.1" or .[-1].not_run == ["ping"]) and
  ([.[:-1][].step] | .[-2:] == ["write-log-end", "close-log"])' "$scratch/text"

scenario=interrupted-twice
interrupt "" twice
check "a second Ctrl-C ends it with 130" test "$status" -eq 130
check "at once, without the closing part" bash -c "! grep -q '^result:' '$scratch/text'"
nft flush ruleset

# --- the configuration tool ended by SIGINT, the tool itself not signalled ---
# In a mount namespace of its own, the ip the library runs is a script that
# sends itself SIGINT: a Ctrl-C meant for the command alone, which the tool
# reports as its own.
if [ "$target" = native ]; then
  scenario=dump-interrupted
  for directory in /usr/sbin /sbin /usr/bin /bin; do
    [ -x "$directory/ip" ] && ip_program=$directory/ip && break
  done
  printf '#!/bin/sh\nkill -INT $$\n' >"$scratch/ip-interrupted" && chmod 755 "$scratch/ip-interrupted"
  rm -rf "$scratch/run" && mkdir -p "$scratch/run"
  # shellcheck disable=SC2016  # the inner shell expands its own arguments
  (cd "$scratch/run" && unshare -m --propagation private sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' \
    sh "$scratch/ip-interrupted" "$ip_program" "$tool" --only init-log,dump-adapter-info,close-log) \
    >"$scratch/text.raw" 2>"$scratch/err.raw" </dev/null
  status=$?
  tr -d '\r' <"$scratch/text.raw" >"$scratch/text"
  tr -d '\r' <"$scratch/err.raw" >"$scratch/err"
  check "exits 130" test "$status" -eq 130
  check "says the run was interrupted during the dump" \
    has "interrupted (Ctrl-C) during dump the adapter configuration"
  check "and closes the log" grep -q '^  3/3  close the log \.* ok, result 0: ' "$scratch/text"
fi

# --- an ordinary user: no ICMP socket, no right to read the packet filter ---
if [ "$target" = native ] && command -v setpriv >/dev/null &&
   setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$tool"; then
  mkdir -p "$scratch/config" && chmod 777 "$scratch/config"
  as_user=(env "XDG_CONFIG_HOME=$scratch/config" setpriv --reuid=65534 --regid=65534 --clear-groups)
  echo "1 0" >/proc/sys/net/ipv4/ping_group_range
  scenario=unprivileged
  report
  common 1 firewall-unreadable echo-blocked
  check "the echo gives 2" json '.steps[] | select(.step == "ping") | .result == 2'
  check "the firewall's code is read" json \
    '.steps[] | select(.step == "firewall-state") | .result == -1 and .platform_code == 2147942405'
  check "the firewall's cause: CAP_NET_ADMIN" has "needs CAP_NET_ADMIN"
  check "the echo's: the group range or CAP_NET_RAW" \
    bash -c "grep -qF 'within net.ipv4.ping_group_range (now \"1 0\")' '$scratch/text' &&
             grep -qF 'setcap cap_net_raw+ep' '$scratch/text'"
  # Done as the finding says, the echo works.
  echo "0 2147483647" >/proc/sys/net/ipv4/ping_group_range
  scenario=unprivileged-allowed
  report --only ping
  common 0
  as_user=()
else
  echo "skipped: the ordinary user's runs (native only, with setpriv and a tool nobody may run)"
fi

finish
