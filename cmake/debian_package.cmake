# The Debian packages, made by `cpack --preset native` beside the tarball:
#   ulmavexa_<version>_<arch>.deb      the library, qvrxdiag, the documents,
#                                      the headers and the CMake and pkg-config files
#   ulmavexa-dbg_<version>_<arch>.deb  the debug files
# installed under /usr. The dependencies are computed by dpkg-shlibdeps from
# what the binaries link; the shlibs file tells packages built against the
# library which version they need, and ldconfig runs on installation.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_MAIN_PACKAGE_NAME ulmavexa)
set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME ulmavexa-dbg)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "ulmavexa (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_GROUP_MAIN_DESCRIPTION
    "Network-diagnostics library with a diagnostic log, and its diagnostic host qvrxdiag")
set(CPACK_COMPONENT_GROUP_DEBUG_DESCRIPTION "Debug information of ulmavexa's library and qvrxdiag")
set(CPACK_COMPONENT_RUNTIME_GROUP main)
set(CPACK_COMPONENT_DEVELOPMENT_GROUP main)
set(CPACK_COMPONENT_DEBUG_GROUP debug)
