# debian/ states three facts of the source tree again, in the forms Debian's
# tools read: the version (debian/changelog), the exports
# (libulmavexa<major>.symbols) and the licence (copyright). Each is checked
# here against its one source, at every configuration, so the packages
# cannot be built with one that drifted.
set(debian_dir ${PROJECT_SOURCE_DIR}/debian)
set(symbols_file ${debian_dir}/libulmavexa${PROJECT_VERSION_MAJOR}.symbols)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${debian_dir}/changelog ${symbols_file} ${debian_dir}/copyright ${PROJECT_SOURCE_DIR}/LICENSE)

# A native package: its version is the project's.
file(STRINGS ${debian_dir}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^ulmavexa \\(([^)]*)\\) " OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog begins '${changelog_head}': its first entry must be version "
                      "${PROJECT_VERSION}, the project's")
endif()

# The runtime package is named after the soname and lists every export, as
# the export list names them; dpkg-gensymbols checks the built library
# against it.
if(NOT EXISTS ${symbols_file})
  message(FATAL_ERROR "no ${symbols_file} for the soname libulmavexa.so.${PROJECT_VERSION_MAJOR}")
endif()
file(STRINGS ${symbols_file} symbols_lines)
list(POP_FRONT symbols_lines symbols_head)
if(NOT symbols_head STREQUAL "libulmavexa.so.${PROJECT_VERSION_MAJOR} libulmavexa${PROJECT_VERSION_MAJOR} #MINVER#")
  message(FATAL_ERROR "${symbols_file} begins '${symbols_head}', not the soname and package of this version")
endif()
list(FILTER symbols_lines EXCLUDE REGEX "^\\* ")  # fields, such as Build-Depends-Package
list(TRANSFORM symbols_lines REPLACE "^ ([A-Za-z_0-9]+)@Base [0-9.]+$" "\\1")
list(SORT symbols_lines)
file(STRINGS ${ULMAVEXA_EXPORT_LIST} exported)
list(TRANSFORM exported REPLACE "^[0-9]+ " "")
list(SORT exported)
if(NOT symbols_lines STREQUAL exported)
  message(FATAL_ERROR "${symbols_file} lists '${symbols_lines}', the export list '${exported}'")
endif()

# The licence's text, as debian/copyright indents it: one space before each
# line, "." for an empty one.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^[^\n]*\n[^\n]*\n[^\n]*\n\n" "" licence_terms "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" indented "${licence_terms}")
string(REGEX REPLACE "\n(.)" "\n \\1" indented " ${indented}")
file(READ ${debian_dir}/copyright copyright)
string(FIND "${copyright}" "License: Expat\n${indented}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "debian/copyright does not hold the terms of LICENSE")
endif()
