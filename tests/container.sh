# shellcheck shell=bash
# shellcheck disable=SC2034  # container_* are the caller's to read
# Sourced by the tests that need a real systemd: this machine's own system
# booted in a container by systemd-nspawn, with a network of its own.
#   boot_container LOG NSPAWN_ARGS...
#       Boots it (`systemd-nspawn NSPAWN_ARGS... --boot`), for 4 minutes at
#       most whatever happens, and waits until its boot is over. Sets
#       `container_leader` (the container's init, for nsenter -t) and
#       `container_nspawn`; returns 1, with the reason in
#       `container_problem`, where it cannot boot here.
#   inside COMMAND...   runs COMMAND in the container, in all its namespaces.
#   stop_container      powers it off and waits (10 s at most) for it to end.
container_leader="" container_nspawn="" container_problem=""
boot_container() {
  local log=$1 spawned child state
  shift
  # Its systemd-networkd manages none of the links a test makes, so its
  # wait-online, which network-online.target pulls in, would wait out its
  # 2 minutes before every start of a unit that wants the network; and a
  # first boot enables every unit installed (the presets), the shipped
  # ones too, whose start then waits for it during the boot.
  timeout 240 systemd-nspawn "$@" --private-network --register=no --keep-unit \
    --boot systemd.firstboot=off systemd.mask=systemd-networkd-wait-online.service \
    </dev/null >"$log" 2>&1 &
  container_nspawn=$!
  # The container's init is systemd-nspawn's child once it runs systemd
  # (before, that child is nspawn's own, setting the container up).
  local deadline=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$deadline" ]; do
    spawned=$(ps -o pid= --ppid "$container_nspawn" | tr -d ' ')
    for child in $([ -n "$spawned" ] && ps -o pid= --ppid "$spawned"); do
      [ "$(cat "/proc/$child/comm" 2>/dev/null)" = systemd ] && container_leader=$child
    done
    [ -n "$container_leader" ] && break
    kill -0 "$container_nspawn" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$container_leader" ]; then
    container_problem="systemd-nspawn could not boot a container here: $(tail -n 3 "$log")"
    return 1
  fi
  # Until its manager answers, then until the boot is over.
  state="" deadline=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$deadline" ]; do
    state=$(timeout 60 nsenter -t "$container_leader" -a systemctl is-system-running --wait 2>/dev/null)
    case $state in running | degraded | maintenance) break ;; esac
    kill -0 "$container_nspawn" 2>/dev/null || break
    sleep 0.1
  done
  case $state in
    running | degraded) ;;
    *) container_problem="the container did not boot (state '$state'): $(tail -n 3 "$log")"
       return 1 ;;
  esac
}

inside() { nsenter -t "$container_leader" -a "$@"; }

stop_container() {
  [ -n "$container_nspawn" ] || return 0
  if [ -n "$container_leader" ]; then
    inside systemctl poweroff >/dev/null 2>&1
    local tries=100
    while [ "$tries" -gt 0 ] && kill -0 "$container_nspawn" 2>/dev/null; do
      sleep 0.1
      tries=$((tries - 1))
    done
  fi
  # timeout's own process, which passes the signal on to systemd-nspawn.
  kill "$container_nspawn" 2>/dev/null
  wait "$container_nspawn" 2>/dev/null
  container_nspawn="" container_leader=""
}
