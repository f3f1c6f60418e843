#!/usr/bin/env bash
# The Debian packages installed, run, removed and purged as on a machine,
# under a real systemd: this machine's own system booted in a container,
# its root a writable overlay of the machine's on a tmpfs, so that dpkg
# changes nothing outside. In it:
#   - the packages install with dpkg -i, and the metrics service runs;
#   - dpkg -r removes the metrics file and keeps /var/lib/qvrxdiag;
#   - dpkg -P removes /var/lib/qvrxdiag too;
#   - debian/tests (autopkgtest, with its null virtualisation: the
#     container is the test bed) passes on the installed packages.
# Skipped (77), with the reason, without root or where nspawn cannot run.
# usage: check_installed_packages.sh DEBS_DIR SOURCE_TREE VERSION
set -uo pipefail
debs=$(realpath "$1") tree=$(realpath "$2") version=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
skip() { echo "skipped: $1"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "booting a container needs root"
for program in systemd-nspawn nsenter unshare autopkgtest; do
  command -v "$program" >/dev/null || skip "$program is not installed"
done
# The overlay is mounted in a mount namespace of this test's own.
if [ "${QVRXDIAG_IN_MOUNT_NAMESPACE:-}" != 1 ]; then
  QVRXDIAG_IN_MOUNT_NAMESPACE=1 exec unshare -m --propagation private -- "$0" "$@"
fi
# shellcheck source=container.sh
. "$here/container.sh"
scratch=$(mktemp -d)
trap 'stop_container; umount -l "$scratch/root" 2>/dev/null; umount -l "$scratch/overlay" 2>/dev/null; rm -rf "$scratch"' EXIT
mkdir -p "$scratch/overlay" "$scratch/root"
mount -t tmpfs tmpfs "$scratch/overlay" || skip "no tmpfs may be mounted here"
mkdir -p "$scratch/overlay/upper" "$scratch/overlay/work"
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/overlay/upper,workdir=$scratch/overlay/work" \
  "$scratch/root" || skip "no overlay of / may be mounted here"
# The packages and the source go in at places of their own: the
# container's /tmp is its own, and the tree may lie under the machine's.
inner=/srv/qvrxdiag-test
boot_container "$scratch/console.log" -D "$scratch/root" --bind-ro="$debs:$inner/debs" \
  --bind-ro="$tree:$inner/source" || skip "$container_problem"
root=/proc/$container_leader/root
# shellcheck source=qvrxdiag/lib.sh
. "$here/qvrxdiag/lib.sh"
shown=(out)

arch=$(dpkg --print-architecture)
packages=()
for package in libulmavexa1 libulmavexa-dev qvrxdiag; do
  packages+=("$inner/debs/${package}_${version}_$arch.deb")
done
# A healthy machine: an adapter with an address and a default route.
inside ip link add uvp0 type veth peer name uvp1
inside ip addr add 10.203.0.5/24 dev uvp0
inside ip addr add 10.203.0.1/24 dev uvp1
inside ip link set uvp0 up
inside ip link set uvp1 up
inside ip route add default via 10.203.0.254 dev uvp0
inside mkdir -p /var/lib/prometheus/node-exporter

install_and_run() {
  inside dpkg -i "${packages[@]}" &&
    inside systemctl start qvrxdiag-metrics.service &&
    test -f "$root/var/lib/prometheus/node-exporter/qvrxdiag.prom" &&
    test -f "$root/var/lib/qvrxdiag/KelvoranLog.txt"
}
prom=/var/lib/prometheus/node-exporter/qvrxdiag.prom
check "the packages install and the metrics service runs" kept install_and_run
# Every path that the installed documents name (monitoring.md, the manual
# pages, the settings file) exists now, a document compressed or not, and
# every package they name is one that apt knows.
named_paths() {
  local doc
  for doc in usr/share/doc/qvrxdiag/monitoring.md.gz usr/share/man/man1/qvrxdiag.1.gz \
             usr/share/man/man3/ulmavexa.3.gz etc/default/qvrxdiag; do
    [ -f "$root/$doc" ] || { echo "/$doc"; continue; }
    zcat -f "$root/$doc" | sed 's/\\&//g; s/\\f[BIRP]//g' |
      grep -oE '(^|[^A-Za-z0-9_.~$}])/(usr|etc|lib|var)/[A-Za-z0-9_./@+-]*' | sed -E 's/^[^/]//; s/[.]+$//'
  done | sort -u
}
paths_exist() {
  local path missing=0
  for path in $(named_paths); do
    [ -e "$root$path" ] || [ -e "$root$path.gz" ] || { echo "no $path"; missing=1; }
  done
  return $missing
}
packages_known() {
  local name unknown=0 names
  # shellcheck disable=SC2016  # backquotes of Markdown, not of the shell
  names=$(zcat "$root/usr/share/doc/qvrxdiag/monitoring.md.gz" |
                  grep -oE '`[a-z0-9][a-z0-9.+-]+` package|package \(`[a-z0-9][a-z0-9.+-]+`' |
                  tr -d '`' | sed -E 's/ ?package ?//; s/[(]//' | sort -u) || return 1
  for name in $names; do
    inside apt-cache show --no-all-versions "$name" >/dev/null 2>&1 ||
      { echo "no package $name"; unknown=1; }
  done
  return $unknown
}
check "every path the documents name exists" kept paths_exist
check "every package monitoring.md names is one" kept packages_known
check "installed, the timer is neither enabled nor started" kept \
  bash -c "! nsenter -t $container_leader -a systemctl is-enabled --quiet qvrxdiag-metrics.timer &&
           ! nsenter -t $container_leader -a systemctl is-active --quiet qvrxdiag-metrics.timer"
check "dpkg -r qvrxdiag removes the metrics file" kept \
  bash -c "nsenter -t $container_leader -a dpkg -r qvrxdiag && test ! -e '$root$prom'"
check "and keeps /var/lib/qvrxdiag" kept test -f "$root/var/lib/qvrxdiag/KelvoranLog.txt"
check "installed again, the service runs" kept install_and_run
check "dpkg -P qvrxdiag removes both" kept \
  bash -c "nsenter -t $container_leader -a dpkg -P qvrxdiag && test ! -e '$root$prom' && test ! -e '$root/var/lib/qvrxdiag'"
check "/etc/default/qvrxdiag goes with the purge" kept test ! -e "$root/etc/default/qvrxdiag"

# debian/tests on the installed packages.
inside dpkg -i "${packages[@]}" >/dev/null
autopkgtests() {  # each test's output shown when one fails
  inside autopkgtest --no-built-binaries --output-dir "$scratch/autopkgtest" "$inner/source" -- null \
    >"$scratch/autopkgtest.log" 2>&1 ||
    { grep -E '^[a-z-]+ +(PASS|FAIL|SKIP)' "$scratch/autopkgtest.log"
      tail -n 20 "$root$scratch"/autopkgtest/*-std*; false; }
}
check "autopkgtest passes" kept autopkgtests

finish
