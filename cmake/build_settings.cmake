# What the project's own targets are built with, as three interface targets
# instead of directory-wide options, so that GoogleTest, built from Debian's
# sources in the same tree, keeps its own settings:
#   ulmavexa_warnings        the warnings (errors through COMPILE_WARNING_AS_ERROR)
#   ulmavexa_static_runtime  win32: the C and C++ runtime support linked into
#                            each DLL and program, so they import system DLLs
#                            only (the tests' programs too: Wine has no
#                            libstdc++ or winpthread DLL)
#   ulmavexa_reproducible    the same bytes from any checkout of one commit:
#                            the trees' paths mapped out of the debug
#                            information and __FILE__, no link time in a PE
#                            header (tests/check_reproducible.sh)
add_library(ulmavexa_warnings INTERFACE)
target_compile_options(ulmavexa_warnings INTERFACE -Wall -Wextra)

# The build tree's mapping comes last, so it wins where the build tree lies
# inside the source tree.
add_library(ulmavexa_reproducible INTERFACE)
target_compile_options(ulmavexa_reproducible INTERFACE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                                                       -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
if(WIN32)
  target_link_options(ulmavexa_reproducible INTERFACE -Wl,--no-insert-timestamp)
endif()

add_library(ulmavexa_static_runtime INTERFACE)
if(WIN32)
  target_link_options(ulmavexa_static_runtime INTERFACE -static -static-libgcc -static-libstdc++)
endif()

# Links them into every target defined in DIRECTORY and the directories below
# it that belong to this source tree. Called once, at the end of the top
# CMakeLists.txt, so that a target added anywhere in the tree cannot miss them.
function(ulmavexa_apply_build_settings directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      target_link_libraries(${target} PRIVATE ulmavexa_warnings ulmavexa_reproducible)
    endif()
    if(type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      target_link_libraries(${target} PRIVATE ulmavexa_static_runtime)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdirectory}" NORMALIZE inside)
    if(inside)
      ulmavexa_apply_build_settings(${subdirectory})
    endif()
  endforeach()
endfunction()
