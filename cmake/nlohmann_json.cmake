# nlohmann/json (Debian's nlohmann-json3-dev), header-only, as the interface
# target ulmavexa_nlohmann_json: included where something uses it (the
# tool, the fuzz targets), so that a build of the library alone needs none.
# The cross build must not search the host's /usr/include, so both builds
# get an include directory of their own that holds nothing but a link to
# the nlohmann headers.
if(TARGET ulmavexa_nlohmann_json)
  return()
endif()
find_path(NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT NLOHMANN_JSON_DIR)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (scripts/bootstrap)")
endif()
set(json_include ${CMAKE_BINARY_DIR}/include-nlohmann)
file(MAKE_DIRECTORY ${json_include})
file(CREATE_LINK ${NLOHMANN_JSON_DIR}/nlohmann ${json_include}/nlohmann SYMBOLIC)
add_library(ulmavexa_nlohmann_json INTERFACE)
target_include_directories(ulmavexa_nlohmann_json SYSTEM INTERFACE ${json_include})
