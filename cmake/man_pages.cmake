# The manual pages qvrxdiag(1) and ulmavexa(3), written in scdoc's format
# (docs/man/*.scd) and made at build time; native only. The version and the
# library's soname are filled in first. The fuzz tree installs nothing.
if(WIN32 OR ULMAVEXA_FUZZ)
  return()
endif()
find_program(SCDOC scdoc)
if(NOT SCDOC)
  message(FATAL_ERROR "scdoc not found: it makes the manual pages (scripts/bootstrap native)")
endif()

set(ULMAVEXA_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(man_pages ulmavexa.3)
if(ULMAVEXA_BUILD_TOOLS)
  list(APPEND man_pages qvrxdiag.1)
endif()
set(man_outputs)
foreach(page IN LISTS man_pages)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.scd)
  configure_file(${source} ${ULMAVEXA_MAN_DIR}/${page}.scd.in @ONLY)
  file(GENERATE OUTPUT ${ULMAVEXA_MAN_DIR}/${page}.scd INPUT ${ULMAVEXA_MAN_DIR}/${page}.scd.in)
  add_custom_command(OUTPUT ${ULMAVEXA_MAN_DIR}/${page}
    COMMAND sh -c "\"$0\" <\"$1\" >\"$2\"" ${SCDOC} ${ULMAVEXA_MAN_DIR}/${page}.scd
            ${ULMAVEXA_MAN_DIR}/${page}
    DEPENDS ${ULMAVEXA_MAN_DIR}/${page}.scd
    COMMENT "Making the manual page ${page}"
    VERBATIM)
  list(APPEND man_outputs ${ULMAVEXA_MAN_DIR}/${page})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_outputs})

install(FILES ${ULMAVEXA_MAN_DIR}/ulmavexa.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        COMPONENT development)
if(ULMAVEXA_BUILD_TOOLS)
  install(FILES ${ULMAVEXA_MAN_DIR}/qvrxdiag.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT runtime)
endif()
