# The library's exports, written once: win32/ulmavexa.def names them at
# their ordinals. Made from it at configure time, in the build tree:
#   exports.map          the Linux linker's version script
#   ulmavexa_exports.h   ULMAVEXA_EXPORTS(X), which calls X(ordinal, name) for
#                        each export in ordinal order, for the host programs
#   exports.txt          "ordinal name" a line, in ordinal order, for the
#                        tests' scripts (ULMAVEXA_EXPORT_LIST)
# The target ulmavexa_export_list carries the header's directory.
set(ULMAVEXA_DEF_FILE ${CMAKE_CURRENT_LIST_DIR}/win32/ulmavexa.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ULMAVEXA_DEF_FILE})

file(STRINGS ${ULMAVEXA_DEF_FILE} export_lines REGEX "@")
set(export_map_names "")
set(export_macro_entries "")
set(export_list_lines "")
set(next_ordinal 1)
foreach(line IN LISTS export_lines)
  if(NOT line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)[ \t]*$")
    message(FATAL_ERROR "${ULMAVEXA_DEF_FILE}: not an export line: '${line}'")
  endif()
  # Ordinals run 1, 2, 3 ... without a gap, in the order of the lines.
  if(NOT CMAKE_MATCH_2 EQUAL next_ordinal)
    message(FATAL_ERROR "${ULMAVEXA_DEF_FILE}: ${CMAKE_MATCH_1} is at @${CMAKE_MATCH_2}, expected @${next_ordinal}")
  endif()
  string(APPEND export_map_names "    ${CMAKE_MATCH_1};\n")
  string(APPEND export_macro_entries " \\\n    X(${CMAKE_MATCH_2}, ${CMAKE_MATCH_1})")
  string(APPEND export_list_lines "${CMAKE_MATCH_2} ${CMAKE_MATCH_1}\n")
  math(EXPR next_ordinal "${next_ordinal} + 1")
endforeach()

set(export_dir ${CMAKE_BINARY_DIR}/exports)
set(ULMAVEXA_EXPORT_MAP ${export_dir}/exports.map)
file(CONFIGURE OUTPUT ${ULMAVEXA_EXPORT_MAP} CONTENT
"{
  global:
${export_map_names}  local:
    *;
};
")
file(CONFIGURE OUTPUT ${export_dir}/ulmavexa_exports.h CONTENT
"/* Made from src/frame/win32/ulmavexa.def by CMake: do not edit. */
#ifndef ULMAVEXA_EXPORTS_H
#define ULMAVEXA_EXPORTS_H

/* X(ordinal, name) for each export of the library, in ordinal order. */
#define ULMAVEXA_EXPORTS(X)${export_macro_entries}

#endif /* ULMAVEXA_EXPORTS_H */
")

set(ULMAVEXA_EXPORT_LIST ${export_dir}/exports.txt CACHE INTERNAL "the exports, ordinal and name")
file(CONFIGURE OUTPUT ${ULMAVEXA_EXPORT_LIST} CONTENT "${export_list_lines}")

add_library(ulmavexa_export_list INTERFACE)
target_include_directories(ulmavexa_export_list INTERFACE ${export_dir})
