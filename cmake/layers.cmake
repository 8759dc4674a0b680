# Unity builds: the sources of a library or test program are compiled in batches, each batch one
# translation unit, so the heavy headers (the engine, JSON, gtest) are parsed once per batch rather
# than once per file. Helpers in anonymous namespaces therefore need names that are distinct across
# the files of one namespace. A clash shows as "redefinition of ..." naming two files of one batch;
# FV_UNITY_BUILD=OFF compiles every file on its own.
option(FV_UNITY_BUILD "Compile libraries and test programs in unity batches" ON)
# Sixteen files a batch: the desktop, persistence and application layers took 609 CPU-seconds in
# 19 batches against 695 in 32 batches of eight, without ccache; the largest batch compile peaks at
# 2.2 GB (2.0 GB at eight), which two jobs on an 8 GB machine still hold.
set(FV_UNITY_BATCH 16 CACHE STRING "Source files per unity batch")
# Test programs take larger batches: their sources are short next to gtest, the fixtures and the
# layers' headers each batch parses.
set(FV_TEST_UNITY_BATCH 16 CACHE STRING "Source files per unity batch of a test program")
#   fv_unity(<target> [<batch size>])
function(fv_unity target)
  set(_batch ${FV_UNITY_BATCH})
  if(ARGC GREATER 1)
    set(_batch ${ARGV1})
  endif()
  if(FV_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${_batch})
  endif()
endfunction()

# One static library per layer. Sources are picked up by glob so that adding a
# file pair needs no edit here; CONFIGURE_DEPENDS re-globs on every build.
function(fv_layer name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    # A layer with no code yet still exists as a target so dependants link.
    set(_stub ${CMAKE_BINARY_DIR}/stubs/${name}.cpp)
    file(WRITE ${_stub} "// ${name} has no sources yet\n")
    set(_srcs ${_stub})
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE fv_warnings)
  target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.hpp)
endfunction()

# One test program per folder; each test case becomes its own CTest entry so
# `ctest -j` runs them in parallel.
#   fv_test_program(<name> <dir> <libraries>... [DATED <subfolder>...])
# The test cases written in a DATED subfolder of <dir> carry the label "<name>_dated" (one label:
# discovery cannot give a test two), which `ctest -L <name>` and the clock runs' `-L` of
# "dated" both match: the areas
# whose figures hang on the workspace's day (a sale, a payment, a report of "today"), which
# scripts/run-tests runs again with the clock either side of the workspace's midnight. The
# label follows the folder a test is written in, so a new test of such an area is dated
# without anyone naming it.
function(fv_test_program name dir)
  cmake_parse_arguments(PARSE_ARGV 2 _arg "" "" "DATED")
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE fv_warnings fv_test_support ${_arg_UNPARSED_ARGUMENTS} GTest::gtest_main GTest::gmock)
  # Only the shared libraries the program calls are loaded when it starts (the layers link GTK and
  # WebKit for the shell, which most test programs never reach; src/CMakeLists.txt).
  target_link_options(${name} PRIVATE LINKER:--as-needed)
  target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.hpp <gtest/gtest.h>)
  fv_unity(${name} ${FV_TEST_UNITY_BATCH})
  set(_env "FV_PG_HOST=${FV_PG_DIR}")
  if(NOT _arg_DATED)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS ${name} FIXTURES_REQUIRED pg ENVIRONMENT "${_env}")
    return()
  endif()
  # The suites the dated folders define, as gtest filter patterns (a parameterised suite's
  # cases are named "<instantiation>/<suite>.<case>/<n>"): discovered once with them as the
  # filter and once with their complement, so every case is an entry exactly once.
  set(_patterns "")
  foreach(_sub IN LISTS _arg_DATED)
    file(GLOB_RECURSE _dated CONFIGURE_DEPENDS ${dir}/${_sub}/*.cpp)
    if(NOT _dated)
      message(FATAL_ERROR "fv_test_program(${name}): no tests in the dated folder ${dir}/${_sub}")
    endif()
    foreach(_src IN LISTS _dated)
      file(STRINGS ${_src} _heads REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([A-Za-z0-9_]+,")
      foreach(_head IN LISTS _heads)
        string(REGEX REPLACE "^[A-Z_]+\\(([A-Za-z0-9_]+),.*$" "\\1" _suite "${_head}")
        list(APPEND _patterns "${_suite}.*" "*/${_suite}.*")
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _patterns)
  list(JOIN _patterns ":" _filter)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${_filter}"
                       PROPERTIES LABELS ${name}_dated FIXTURES_REQUIRED pg ENVIRONMENT "${_env}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-${_filter}"
                       PROPERTIES LABELS ${name} FIXTURES_REQUIRED pg ENVIRONMENT "${_env}")
endfunction()
