# ulmavexa_install_debug_file(TARGET FILE_NAME DESTINATION COMPONENT)
# Installed binaries are stripped; their debug information ships apart, in
# the component `debug`, as DESTINATION/.debug/<file name>.debug, where gdb
# looks for it wherever the tree lies. After every link the build keeps the
# debug information in build/<preset>/debug (objcopy --only-keep-debug); the
# installed copy of the binary is stripped and given a debug link to that
# file's name and checksum (strip_installed.cmake). With ULMAVEXA_SPLIT_DEBUG
# off the binary is installed as built, for a packager who strips it (the
# Debian packages' dh_strip makes the -dbgsym packages).
set(ULMAVEXA_DEBUG_DIR ${CMAKE_BINARY_DIR}/debug)

# FILE_NAME is the target's file name, which names the debug file
# (<file name>.debug); a custom command's output cannot ask the target.
function(ulmavexa_install_debug_file target file_name destination component)
  if(NOT ULMAVEXA_SPLIT_DEBUG)
    return()
  endif()
  set(debug_file ${ULMAVEXA_DEBUG_DIR}/${file_name}.debug)
  add_custom_command(OUTPUT ${debug_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ULMAVEXA_DEBUG_DIR}
    # No time in a PE header, as strip_installed.cmake explains.
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
            ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug_file}
    DEPENDS ${target}
    COMMENT "Keeping the debug information of ${target}"
    VERBATIM)
  add_custom_target(${target}_debug_file ALL DEPENDS ${debug_file})
  if(IS_ABSOLUTE "${destination}")
    set(installed "\$ENV{DESTDIR}${destination}/$<TARGET_FILE_NAME:${target}>")
  else()
    set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>")
  endif()
  # Runs after install(TARGETS) has copied the file (and set its run path).
  install(CODE "
    set(ulmavexa_objcopy \"${CMAKE_OBJCOPY}\")
    set(ulmavexa_built \"$<TARGET_FILE:${target}>\")
    set(ulmavexa_installed \"${installed}\")
    set(ulmavexa_debug_file \"${debug_file}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/strip_installed.cmake\")"
    COMPONENT ${component})
  install(FILES ${debug_file} DESTINATION ${destination}/.debug COMPONENT debug)
endfunction()
