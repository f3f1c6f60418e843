# Install layout, the CMake package, pkg-config, the Visual C++ import
# library and the CPack packages. Both targets install the same tree:
#   bin/      the DLL (win32) and qvrxdiag
#   lib/      libulmavexa.so, or the import libraries; cmake/ulmavexa/, pkgconfig/
#   include/  ulmavexa.h
include(CMakePackageConfigHelpers)

set(ULMAVEXA_CMAKE_DIR lib/cmake/ulmavexa)

# Consumers of the installed package find the header through the target.
target_include_directories(ulmavexa INTERFACE $<INSTALL_INTERFACE:include>)

install(TARGETS ulmavexa EXPORT ulmavexaTargets
        RUNTIME DESTINATION bin
        LIBRARY DESTINATION lib
        ARCHIVE DESTINATION lib)
install(FILES include/ulmavexa.h DESTINATION include)
install(TARGETS qvrxdiag RUNTIME DESTINATION bin)
if(NOT WIN32)
  # qvrxdiag loads the library by its bare file name: from bin/ that is ../lib.
  set_target_properties(qvrxdiag PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
endif()

install(EXPORT ulmavexaTargets NAMESPACE ulmavexa:: DESTINATION ${ULMAVEXA_CMAKE_DIR})
configure_package_config_file(cmake/ulmavexaConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ulmavexaConfig.cmake
  INSTALL_DESTINATION ${ULMAVEXA_CMAKE_DIR})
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
        DESTINATION ${ULMAVEXA_CMAKE_DIR})

if(WIN32)
  # MinGW links against libulmavexa.dll.a, which the linker makes. Visual C++
  # wants ulmavexa.lib, made here from the same module-definition file, so it
  # names exactly the thirteen exports of "ulmavexa.dll". LLVM's dlltool
  # writes the short import members that Microsoft's own tools write; the
  # members GNU dlltool writes lack the safe-exception-handler mark, which an
  # x86 link with /SAFESEH (lld-link's default, often set in Visual Studio
  # projects) demands of every object. The x64 build's library is for x64 links.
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
  install(FILES ${msvc_import_lib} DESTINATION lib)
  install(FILES README.md LICENSE DESTINATION .)
else()
  # Relocatable: the prefix is found from where the file lies, so the tree
  # works wherever it is installed or unpacked.
  configure_file(cmake/ulmavexa.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ulmavexa.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ulmavexa.pc DESTINATION lib/pkgconfig)
  install(FILES README.md LICENSE DESTINATION share/doc/ulmavexa)
endif()

set(CPACK_PACKAGE_NAME ulmavexa)
set(CPACK_PACKAGE_VENDOR "the ulmavexa developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Network-diagnostics library with a diagnostic log")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME ${ULMAVEXA_WINDOWS_BUILD})
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME Linux)
endif()
include(CPack)
