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

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../container.sh
. "$here/../container.sh"
scratch=$(mktemp -d)
chmod 755 "$scratch"
trap 'stop_container; rm -rf "$scratch"' EXIT
# shellcheck source=lib.sh
. "$here/lib.sh"
shown=(out)  # what a failed check shows: what its command said

# A system install under /usr/local, brought in read only.
stage=$scratch/local
cmake --install "$build" --prefix "$stage" --component runtime >"$scratch/install.log" ||
  { cat "$scratch/install.log"; exit 1; }
units=$stage/lib/systemd/system

boot_container "$scratch/console.log" -D / --volatile=yes --bind-ro="$stage:/usr/local" ||
  skip "$container_problem"
leader=$container_leader
echo "the container booted"
root=/proc/$leader/root

# A healthy machine: an adapter with an address and a default route.
inside ip link add uvs0 type veth peer name uvs1
inside ip addr add 10.202.0.5/24 dev uvs0
inside ip addr add 10.202.0.1/24 dev uvs1
inside ip link set uvs0 up
inside ip link set uvs1 up
inside ip route add default via 10.202.0.254 dev uvs0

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
check "$service exits 0 on a healthy machine" kept test "$status" = 0
check "its metrics file holds no finding" \
  kept bash -c "! grep '^qvrxdiag_finding{.*} 1\$' '$root$textfile/qvrxdiag.prom' || { cat '$scratch/journal'; false; }"
served() {
  local metrics
  metrics=$(inside curl -sf http://127.0.0.1:9100/metrics) &&
    grep -qx 'qvrxdiag_exit_status{host="127.0.0.1"} 0' <<<"$metrics" && grep -qx 'node_textfile_scrape_error 0' <<<"$metrics"
}
# The exporter may still be coming up.
check "the node exporter serves it" kept wait_for 60 served
if [ -n "${QVRXDIAG_SYSTEMD_KEEP:-}" ]; then
  mkdir -p "$QVRXDIAG_SYSTEMD_KEEP"
  echo "$status" >"$QVRXDIAG_SYSTEMD_KEEP/exit-status"
  cp "$root$textfile/qvrxdiag.prom" "$scratch/journal" "$QVRXDIAG_SYSTEMD_KEEP/"
fi

# /etc/default/qvrxdiag: the echo to the adapter's neighbour, one step left
# out. The installed file's own lines, uncommented and set.
settings=$root/etc/default/qvrxdiag
mkdir -p "$(dirname "$settings")"
sed -e 's/^#\(QVRXDIAG_PING=\).*/\110.202.0.1/' -e 's/^#\(QVRXDIAG_OPTIONS=\).*/\1"--skip dump-adapter-info"/' \
  "$source/debian/qvrxdiag.default" >"$settings"
status=$(run_service $service)
check "with /etc/default/qvrxdiag it exits 0 too" kept test "$status" = 0
check "and echoes the host set there" \
  kept grep -qx 'qvrxdiag_echo_round_trip_seconds{host="10.202.0.1"} [0-9.]*' "$root$textfile/qvrxdiag.prom"
check "without the step left out there" \
  kept bash -c "! grep -q 'step=\"dump-adapter-info\"' '$root$textfile/qvrxdiag.prom'"
rm "$settings"

# Where the node exporter is not installed: no directory for the file.
inside systemctl stop test-node-exporter.service
inside rm -rf /var/lib/prometheus
inside systemctl reset-failed $service 2>/dev/null
status=$(run_service $service)
message="qvrxdiag: cannot write the metrics file $textfile/qvrxdiag.prom: No such file or directory"
check "without $textfile the service fails with status 4" kept test "$status" = 4
check "and says why in its journal" \
  kept bash -c "nsenter -t $leader -a journalctl -q -o cat -u $service | grep -qxF '$message'"
check "docs/monitoring.md shows that message" kept grep -qF "$message" "$source/docs/monitoring.md"
check "nothing was made in its place" kept test ! -e "$root/var/lib/prometheus"

# Every service's exposure, as docs/monitoring.md states it:
# "`systemd-analyze security UNIT` rates it N.N OK".
for unit in "$units"/*.service; do
  name=$(basename "$unit")
  rated=$(inside systemd-analyze security "$name" 2>&1 |
            sed -n 's/^→ Overall exposure level for .*: \([0-9.]* [A-Z]*\).*/\1/p')
  stated=$(sed -n "s/.*\`systemd-analyze security $name\` rates it \([0-9.]* [A-Z]*\).*/\1/p" \
             "$source/docs/monitoring.md")
  echo "$name: systemd-analyze security rates it $rated"
  check "$name is rated as docs/monitoring.md says ($stated)" kept test -n "$stated" -a "$rated" = "$stated"
done

# A long-running service shipped beside (the peer's responder) starts and runs.
for unit in "$units"/*.service; do
  name=$(basename "$unit")
  [ "$(sed -n 's/^Type=//p' "$unit")" = oneshot ] && continue
  inside systemctl start "$name"
  sleep 1
  check "$name starts and keeps running" kept inside systemctl is-active --quiet "$name"
done

finish
