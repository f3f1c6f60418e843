# GoogleTest, the one way the tree finds it: an installed package first
# (find_package), else Debian's sources (googletest), built for whichever
# target this is, once, for the tests and the fuzz targets alike. Either way
# the tests link GTest::gtest and GTest::gtest_main. A cross build builds
# the sources: the package it would find is the build machine's.
if(NOT TARGET GTest::gtest AND NOT CMAKE_CROSSCOMPILING)
  find_package(GTest CONFIG QUIET)
endif()
if(NOT TARGET GTest::gtest)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Its warnings are its own business; a newer compiler must not stop our build.
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
endif()
