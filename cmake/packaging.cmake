# What ships, where it goes and in which component, the CMake package,
# pkg-config, the Visual C++ import library and the CPack archives (the
# Debian packages are debian/'s).
# GNUInstallDirs names the directories, so a packager's CMAKE_INSTALL_LIBDIR
# (lib/x86_64-linux-gnu, lib64) is honoured everywhere; the defaults:
#   bin/                  qvrxdiag, and on Windows ulmavexa.dll
#   lib/                  libulmavexa.so.<version> with the links .so.1 and .so,
#                         or the import libraries; cmake/ulmavexa/, pkgconfig/
#   include/              ulmavexa.h, ulmavexa_version.h
#   share/doc/ulmavexa/   README.md, CHANGELOG.md, LICENSE, api.md, examples/host.c,
#                         and (ULMAVEXA_TOOL_DOCDIR) qvrxdiag.md, monitoring.md,
#                         qvrxdiag-metrics-task.xml and qvrxdiag-peer-task.xml (Windows)
#   lib/systemd/system/   qvrxdiag-metrics.service and .timer, qvrxdiag-peer.service (native;
#                         ULMAVEXA_SYSTEMD_UNIT_DIR)
#   share/ulmavexa/       the JSON Schemas of qvrxdiag's report and of
#                         `qvrxdiag log --json`, lnav/ the lnav format of the latter,
#                         prometheus/ the alert rules and their tests
#   share/man/            qvrxdiag(1), ulmavexa(3) (native)
#   bin/.debug/, lib/.debug/
#                         the debug information of the binaries beside them
# Components: runtime (the library, qvrxdiag, the documents), development
# (headers, the development link, the import libraries, the CMake and
# pkg-config files, ulmavexa(3)) and debug.
include(CMakePackageConfigHelpers)
include(cmake/debug_files.cmake)

set(ULMAVEXA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ulmavexa)
# qvrxdiag's documents beside the library's by default; a distribution
# that packages the tool apart gives them its package's directory
# (share/doc/qvrxdiag). The manual pages name both as installed.
set(ULMAVEXA_TOOL_DOCDIR ${CMAKE_INSTALL_DOCDIR} CACHE STRING
    "Where qvrxdiag's documents go; relative paths lie under the install prefix")
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_DOCDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
           OUTPUT_VARIABLE ULMAVEXA_FULL_DOCDIR)
cmake_path(ABSOLUTE_PATH ULMAVEXA_TOOL_DOCDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
           OUTPUT_VARIABLE ULMAVEXA_FULL_TOOL_DOCDIR)
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_DATADIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
           OUTPUT_VARIABLE ULMAVEXA_FULL_DATADIR)

install(TARGETS ulmavexa EXPORT ulmavexaTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
if(WIN32)
  ulmavexa_install_debug_file(ulmavexa ulmavexa.dll ${CMAKE_INSTALL_BINDIR} runtime)
else()
  ulmavexa_install_debug_file(ulmavexa libulmavexa.so.${PROJECT_VERSION} ${CMAKE_INSTALL_LIBDIR}
                              runtime)
endif()
install(FILES include/ulmavexa.h ${PROJECT_BINARY_DIR}/include/ulmavexa_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

if(ULMAVEXA_BUILD_TOOLS)
  install(TARGETS qvrxdiag RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  ulmavexa_install_debug_file(qvrxdiag qvrxdiag${CMAKE_EXECUTABLE_SUFFIX} ${CMAKE_INSTALL_BINDIR}
                              runtime)
  if(NOT WIN32)
    # qvrxdiag loads the library by its soname, found from bin/ in lib/.
    file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(qvrxdiag PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
  endif()
  # For the scripts that read qvrxdiag's JSON: the schema of its report and of
  # `qvrxdiag log --json`, and the lnav format that reads the latter
  # (`lnav -i share/ulmavexa/lnav/qvrxdiag_log.json`).
  install(FILES docs/qvrxdiag-report.schema.json docs/qvrxdiag-log.schema.json
          DESTINATION ${CMAKE_INSTALL_DATADIR}/ulmavexa COMPONENT runtime)
  install(FILES tools/qvrxdiag/examples/lnav/qvrxdiag_log.json
          DESTINATION ${CMAKE_INSTALL_DATADIR}/ulmavexa/lnav COMPONENT runtime)
  install(FILES docs/qvrxdiag.md docs/monitoring.md DESTINATION ${ULMAVEXA_TOOL_DOCDIR}
          COMPONENT runtime)
  # Monitoring a fleet (docs/monitoring.md): the alert rules on qvrxdiag's
  # metrics, which Prometheus reads in place, and their promtool tests,
  # side by side as promtool reads them; on Windows the Task Scheduler task,
  # natively the systemd units.
  install(FILES tools/qvrxdiag/examples/prometheus/qvrxdiag-alerts.yml
                tools/qvrxdiag/examples/prometheus/qvrxdiag-alerts.test.yml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/ulmavexa/prometheus COMPONENT runtime)
  if(WIN32)
    # The tasks name the kit where its README says to put it: the 32-bit
    # kit in "Program Files (x86)", where 64-bit Windows keeps 32-bit programs.
    foreach(task_name qvrxdiag-metrics-task.xml qvrxdiag-peer-task.xml)
      set(task_file ${PROJECT_SOURCE_DIR}/tools/qvrxdiag/examples/windows/${task_name})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${task_file})
      file(READ ${task_file} task)
      if(ULMAVEXA_WINDOWS_BUILD STREQUAL win32)
        string(REPLACE "C:\\Program Files\\ulmavexa\\" "C:\\Program Files (x86)\\ulmavexa\\" task "${task}")
      endif()
      file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${task_name} CONTENT "${task}" @ONLY)
      install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${task_name}
              DESTINATION ${ULMAVEXA_TOOL_DOCDIR} COMPONENT runtime)
    endforeach()
  else()
    include(cmake/systemd_units.cmake)
  endif()
endif()

# --- the CMake package ---
install(EXPORT ulmavexaTargets NAMESPACE ulmavexa:: DESTINATION ${ULMAVEXA_CMAKE_DIR}
        COMPONENT development)
configure_package_config_file(cmake/ulmavexaConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ulmavexaConfig.cmake
  INSTALL_DESTINATION ${ULMAVEXA_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR)
# The exports and their ordinals stay fixed within a major version.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ulmavexaConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
if(WIN32)
  # The version file turns away a consumer of the other pointer size (its
  # link would fail) with a bare "(32bit)"; name the build found and the
  # package that fits instead. The file was just written afresh.
  if(ULMAVEXA_WINDOWS_BUILD STREQUAL win64)
    set(other_windows_build win32)
  else()
    set(other_windows_build win64)
  endif()
  math(EXPR package_bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(other_build_text [=[
# Reached only when both sides know their pointer size.
if(PACKAGE_VERSION_UNSUITABLE)
  math(EXPR consumer_bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(PACKAGE_VERSION "@PROJECT_VERSION@, the @package_bits@-bit Windows build (@ULMAVEXA_WINDOWS_BUILD@), but this project builds ${consumer_bits}-bit code: use the @other_windows_build@ package, ulmavexa-@PROJECT_VERSION@-@other_windows_build@")
endif()
]=])
  file(READ ${CMAKE_CURRENT_BINARY_DIR}/ulmavexaConfigVersion.cmake basic_version_check)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/ulmavexaConfigVersion.cmake
       CONTENT "${basic_version_check}${other_build_text}" @ONLY)
endif()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ulmavexaConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/ulmavexaConfigVersion.cmake
        DESTINATION ${ULMAVEXA_CMAKE_DIR} COMPONENT development)

# --- pkg-config, for the native library and for MinGW ---
# Relocatable where the directories lie below the prefix: the prefix is found
# from where the file lies, so the tree works wherever it is installed or
# unpacked. A distribution's package, which never moves, names its prefix
# (ULMAVEXA_RELOCATABLE_PC off): pkg-config then sees the system's own
# directories in the flags and leaves them out.
option(ULMAVEXA_RELOCATABLE_PC "pkg-config file that finds its prefix from where it lies" ON)
if(NOT ULMAVEXA_RELOCATABLE_PC OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}"
   OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(pc_prefix ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" pc_to_prefix ${pc_to_prefix})
  set(pc_prefix "\${pcfiledir}/${pc_to_prefix}")
endif()
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_LIBDIR BASE_DIRECTORY "\${prefix}" OUTPUT_VARIABLE pc_libdir)
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_INCLUDEDIR BASE_DIRECTORY "\${prefix}" OUTPUT_VARIABLE pc_includedir)
configure_file(cmake/ulmavexa.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ulmavexa.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ulmavexa.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

if(WIN32)
  # MinGW links against libulmavexa.dll.a, which the linker makes. Visual C++
  # wants ulmavexa.lib, made here from the same module-definition file, so it
  # names exactly the thirteen exports of "ulmavexa.dll". LLVM's dlltool
  # writes the short import members that Microsoft's own tools write; the
  # members GNU dlltool writes lack the safe-exception-handler mark, which an
  # x86 link with /SAFESEH (lld-link's default, often set in Visual Studio
  # projects) demands of every object. The win64 build's is made for x64
  # links (machine i386:x86-64), whose names carry no underscore.
  find_program(ULMAVEXA_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  set(def_file ${PROJECT_SOURCE_DIR}/src/frame/win32/ulmavexa.def)
  set(msvc_import_lib ${CMAKE_BINARY_DIR}/lib/ulmavexa.lib)
  if(ULMAVEXA_WINDOWS_BUILD STREQUAL win64)
    set(dlltool_machine i386:x86-64)
  else()
    set(dlltool_machine i386)
  endif()
  add_custom_command(OUTPUT ${msvc_import_lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
    COMMAND ${ULMAVEXA_LLVM_DLLTOOL} -m ${dlltool_machine} -d ${def_file} -l ${msvc_import_lib}
    DEPENDS ${def_file}
    COMMENT "Making the Visual C++ import library ulmavexa.lib")
  add_custom_target(ulmavexa_msvc_import_lib ALL DEPENDS ${msvc_import_lib})
  install(FILES ${msvc_import_lib} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()

# --- documents ---
# The Windows kit's README is for someone who unpacks it on Windows, the
# source tree's for someone who builds.
if(WIN32)
  set(readme ${PROJECT_SOURCE_DIR}/docs/windows-kit/README.md)
else()
  set(readme ${PROJECT_SOURCE_DIR}/README.md)
endif()
install(FILES ${readme} CHANGELOG.md LICENSE docs/api.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(FILES ${ULMAVEXA_API_EXAMPLE} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        COMPONENT runtime)

include(cmake/man_pages.cmake)

# --- packages ---
set(CPACK_PACKAGE_NAME ulmavexa)
set(CPACK_PACKAGE_VENDOR "the ulmavexa developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Network-diagnostics library with a diagnostic log")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${readme})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES OFF)  # stripped at install, with the debug files kept
# Every archive carries MANIFEST.txt, the SHA-256 of each file in it, in the
# form `sha256sum -c` reads; the zip also its README at the top.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_manifest.cmake)
set(CPACK_ULMAVEXA_README ${readme})
set(CPACK_ULMAVEXA_README_AT_TOP ${WIN32})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME ${ULMAVEXA_WINDOWS_BUILD})
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME Linux)
endif()
include(CPack)

include(cmake/debian_facts.cmake)
