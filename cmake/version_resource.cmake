# ulmavexa_add_version_resource(TARGET TYPE VFT_DLL|VFT_APP DESCRIPTION TEXT)
# gives a Windows binary its version resource: file and product version
# MAJOR.MINOR.PATCH.0 of project(), the original file name from the target.
function(ulmavexa_add_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 resource "" "TYPE;DESCRIPTION" "")
  set(resource_target ${target})
  set(resource_file_type ${resource_TYPE})
  set(resource_description ${resource_DESCRIPTION})
  set(resource_internal_name ${target})
  set(parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} 0)
  list(JOIN parts "." resource_version)
  list(JOIN parts "," resource_version_commas)
  set(configured ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc.in)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${configured} @ONLY)
  # The file name is known at generation time only.
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc INPUT ${configured})
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
endfunction()
