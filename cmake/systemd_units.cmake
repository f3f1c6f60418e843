# qvrxdiag-metrics.service and .timer, and qvrxdiag-peer.service,
# installed with qvrxdiag and not enabled. ULMAVEXA_SYSTEMD_UNIT_DIR is where they go; a relative path lies
# under the install prefix, so `cmake --install --prefix` moves them with
# the rest. The service names qvrxdiag without a directory, which systemd
# looks for in /usr/local/bin, /usr/bin and the like: systemd reads units
# only under /usr, /usr/local and /etc, where a system install also puts
# qvrxdiag, and the unit's bytes stay the same in every tree.
set(ULMAVEXA_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
    "Where the systemd units go; relative paths lie under the install prefix")
install(FILES tools/qvrxdiag/examples/systemd/qvrxdiag-metrics.service
              tools/qvrxdiag/examples/systemd/qvrxdiag-metrics.timer
              tools/qvrxdiag/examples/systemd/qvrxdiag-peer.service
        DESTINATION ${ULMAVEXA_SYSTEMD_UNIT_DIR} COMPONENT runtime)
