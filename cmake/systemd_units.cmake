# qvrxdiag-metrics.service and .timer, installed with qvrxdiag and not
# enabled. ULMAVEXA_SYSTEMD_UNIT_DIR is where they go: a relative path lies
# under the prefix the install is given, so `cmake --install --prefix`
# moves them with the rest. The service names qvrxdiag where this very
# install puts it, so the path is filled in at install time (DESTDIR, as
# packagers stage, is not part of it).
set(ULMAVEXA_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
    "Where the systemd units go; relative paths lie under the install prefix")
install(CODE "
  set(unit_dir [[${ULMAVEXA_SYSTEMD_UNIT_DIR}]])
  set(bin_dir [[${CMAKE_INSTALL_BINDIR}]])
  if(NOT IS_ABSOLUTE \"\${unit_dir}\")
    set(unit_dir \"\${CMAKE_INSTALL_PREFIX}/\${unit_dir}\")
  endif()
  if(NOT IS_ABSOLUTE \"\${bin_dir}\")
    set(bin_dir \"\${CMAKE_INSTALL_PREFIX}/\${bin_dir}\")
  endif()
  set(QVRXDIAG \"\${bin_dir}/qvrxdiag\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${unit_dir}/qvrxdiag-metrics.service\")
  configure_file([[${PROJECT_SOURCE_DIR}/tools/qvrxdiag/systemd/qvrxdiag-metrics.service]]
                 \"\$ENV{DESTDIR}\${unit_dir}/qvrxdiag-metrics.service\" @ONLY)
  file(INSTALL [[${PROJECT_SOURCE_DIR}/tools/qvrxdiag/systemd/qvrxdiag-metrics.timer]]
       DESTINATION \"\$ENV{DESTDIR}\${unit_dir}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${unit_dir}/qvrxdiag-metrics.service\")
" COMPONENT runtime)
