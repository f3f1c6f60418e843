# The host example of docs/api.md as a source file of its own: the tests
# build it, the installed documentation holds it. ULMAVEXA_API_EXAMPLE names
# the file.
set(api_page ${PROJECT_SOURCE_DIR}/docs/api.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${api_page})
file(READ ${api_page} api_text)
string(REGEX MATCH "```c\n(/\\* Build:[^`]*)```" api_example_block "${api_text}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "docs/api.md: no example block starting with /* Build:")
endif()
set(ULMAVEXA_API_EXAMPLE ${PROJECT_BINARY_DIR}/examples/host.c)
file(CONFIGURE OUTPUT ${ULMAVEXA_API_EXAMPLE} CONTENT "${CMAKE_MATCH_1}" @ONLY)
