#!/usr/bin/env bash
# The shipped units under a real systemd: this machine's own system booted
# in a container (systemd-nspawn, root on a tmpfs, /usr read only, a network
# of its own), with the runtime component installed as a system install is,
# under /usr/local, where systemd reads units too. In it:
#   - on a healthy machine (an adapter with an address and a default route)
#     the metrics service exits 0, its file holds no finding, and the node
#     exporter started there serves it;
#   - without the node exporter's directory the service fails with status
#     4 and the message docs/monitoring.md shows, and writes nothing;
#   - `systemd-analyze security` rates every service the score
#     docs/monitoring.md states;
#   - every other service shipped (the peer's responder) starts and runs.
# The container is stopped at the end and lives at most 4 minutes
# whatever happens. Skipped (77), with the reason, where it cannot boot.
# usage: systemd_test.sh BUILD SOURCE
# With QVRXDIAG_SYSTEMD_KEEP set to a directory, what the healthy run left
# (its exit, the metrics file, the journal) is kept there.
set -uo pipefail
build=$1 source=$2
skip() { echo "skipped: $1"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "booting a container needs root"
for program in systemd-nspawn nsenter curl; do
  command -v "$program" >/dev/null || skip "$program is not installed (Debian's systemd-container)"
done
[ -x /usr/lib/systemd/systemd ] || skip "this machine has no systemd to boot"

scratch=$(mktemp -d)
chmod 755 "$scratch"
nspawn="" leader=""
cleanup() {
  if [ -n "$leader" ]; then
    nsenter -t "$leader" -a systemctl poweroff >/dev/null 2>&1
    local tries=100
    while [ "$tries" -gt 0 ] && kill -0 "$nspawn" 2>/dev/null; do sleep 0.1; tries=$((tries - 1)); done
  fi
  # timeout's own process: it ends the container when it has to.
  [ -n "$nspawn" ] && kill "$nspawn" 2>/dev/null && wait "$nspawn" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@" >"$scratch/out" 2>&1; then echo "ok: $what"; else
    echo "FAILED: $what"
    sed 's/^/    /' "$scratch/out" | head -60
    failures=$((failures + 1))
  fi
}

# A system install under /usr/local, brought in read only.
stage=$scratch/local
cmake --install "$build" --prefix "$stage" --component runtime >"$scratch/install.log" ||
  { cat "$scratch/install.log"; exit 1; }
units=$stage/lib/systemd/system

timeout 240 systemd-nspawn -D / --volatile=yes --private-network --register=no --keep-unit \
  --bind-ro="$stage:/usr/local" --boot systemd.firstboot=off \
  </dev/null >"$scratch/console.log" 2>&1 &
nspawn=$!
# The container's init is systemd-nspawn's child once it runs systemd
# (before, that child is nspawn's own, setting the container up).
for _ in $(seq 100); do
  spawned=$(ps -o pid= --ppid "$nspawn" | tr -d ' ')
  for child in $([ -n "$spawned" ] && ps -o pid= --ppid "$spawned"); do
    [ "$(cat "/proc/$child/comm" 2>/dev/null)" = systemd ] && leader=$child
  done
  [ -n "$leader" ] && break
  kill -0 "$nspawn" 2>/dev/null || break
  sleep 0.1
done
[ -n "$leader" ] || skip "systemd-nspawn could not boot a container here: $(tail -n 3 "$scratch/console.log")"
inside() { nsenter -t "$leader" -a "$@"; }
# Until its manager answers, then until the boot is over.
state=""
for _ in $(seq 600); do
  state=$(timeout 60 nsenter -t "$leader" -a systemctl is-system-running --wait 2>/dev/null)
  case $state in running | degraded | maintenance) break ;; esac
  kill -0 "$nspawn" 2>/dev/null || break
  sleep 0.1
done
case $state in
  running | degraded) ;;
  *) skip "the container did not boot (state '$state'): $(tail -n 3 "$scratch/console.log")" ;;
esac
echo "the container booted: $state"
root=/proc/$leader/root

# A healthy machine: an adapter with an address and a default route.
inside ip link add uvs0 type veth peer name uvs1
inside ip addr add 10.202.0.5/24 dev uvs0
inside ip addr add 10.202.0.1/24 dev uvs1
inside ip link set uvs0 up
inside ip link set uvs1 up
inside ip route add default via 10.202.0.254 dev uvs0

# The container's systemd-networkd manages none of these links, so its
# wait-online, which network-online.target pulls in, would wait out its
# 2 minutes before every start of the service.
inside systemctl mask --quiet --runtime systemd-networkd-wait-online.service

textfile=/var/lib/prometheus/node-exporter
inside mkdir -p "$textfile"
inside systemd-run --quiet --unit=test-node-exporter prometheus-node-exporter \
  --web.listen-address=127.0.0.1:9100 --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$textfile"

# run_service UNIT: starts the oneshot UNIT and prints its main process's
# exit status.
run_service() {
  inside systemctl start "$1" >/dev/null 2>&1
  inside systemctl show -P ExecMainStatus "$1"
}
findings() { grep '^qvrxdiag_finding{.*} 1$' "$root$textfile/qvrxdiag.prom"; }

service=qvrxdiag-metrics.service
status=$(run_service $service)
inside journalctl -q -o cat -u $service >"$scratch/journal"
echo "$service on a healthy machine: exit $status, findings: $(findings | tr '\n' ' ')"
check "$service exits 0 on a healthy machine" test "$status" = 0
check "its metrics file holds no finding" \
  bash -c "! grep '^qvrxdiag_finding{.*} 1\$' '$root$textfile/qvrxdiag.prom' || { cat '$scratch/journal'; false; }"
served() {  # at most 10 s for the exporter to come up
  local metrics tries=100
  until metrics=$(inside curl -sf http://127.0.0.1:9100/metrics); do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
  grep -qx 'qvrxdiag_exit_status 0' <<<"$metrics" && grep -qx 'node_textfile_scrape_error 0' <<<"$metrics"
}
check "the node exporter serves it" served
if [ -n "${QVRXDIAG_SYSTEMD_KEEP:-}" ]; then
  mkdir -p "$QVRXDIAG_SYSTEMD_KEEP"
  echo "$status" >"$QVRXDIAG_SYSTEMD_KEEP/exit-status"
  cp "$root$textfile/qvrxdiag.prom" "$scratch/journal" "$QVRXDIAG_SYSTEMD_KEEP/"
fi

# Where the node exporter is not installed: no directory for the file.
inside systemctl stop test-node-exporter.service
inside rm -rf /var/lib/prometheus
inside systemctl reset-failed $service 2>/dev/null
status=$(run_service $service)
message="qvrxdiag: cannot write the metrics file $textfile/qvrxdiag.prom: No such file or directory"
check "without $textfile the service fails with status 4" test "$status" = 4
check "and says why in its journal" \
  bash -c "nsenter -t $leader -a journalctl -q -o cat -u $service | grep -qxF '$message'"
check "docs/monitoring.md shows that message" grep -qF "$message" "$source/docs/monitoring.md"
check "nothing was made in its place" test ! -e "$root/var/lib/prometheus"

# Every service's exposure, as docs/monitoring.md states it:
# "`systemd-analyze security UNIT` rates it N.N OK".
for unit in "$units"/*.service; do
  name=$(basename "$unit")
  rated=$(inside systemd-analyze security "$name" 2>&1 |
            sed -n 's/^→ Overall exposure level for .*: \([0-9.]* [A-Z]*\).*/\1/p')
  stated=$(sed -n "s/.*\`systemd-analyze security $name\` rates it \([0-9.]* [A-Z]*\).*/\1/p" \
             "$source/docs/monitoring.md")
  echo "$name: systemd-analyze security rates it $rated"
  check "$name is rated as docs/monitoring.md says ($stated)" test -n "$stated" -a "$rated" = "$stated"
done

# A long-running service shipped beside (the peer's responder) starts and runs.
for unit in "$units"/*.service; do
  name=$(basename "$unit")
  [ "$(sed -n 's/^Type=//p' "$unit")" = oneshot ] && continue
  inside systemctl start "$name"
  sleep 1
  check "$name starts and keeps running" inside systemctl is-active --quiet "$name"
done

echo "$failures failed"
[ "$failures" -eq 0 ]
