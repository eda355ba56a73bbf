# Helpers shared by every library of the tree.

# Warnings for our own code.
function(zarvok_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(ZARVOK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Name of the library a folder under src/ builds: src/zarvok/app/host -> zarvok_app_host,
# src/base -> zarvok_base, src/quandel/codec -> quandel_codec.
function(zarvok_target_name out dir)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${dir})
  string(REPLACE "/" "_" name ${rel})
  if(NOT name MATCHES "^(zarvok|quandel)_")
    set(name "zarvok_${name}")
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# zarvok_library([DEPS targets...] [TEST_DEPS targets...])
#
# Builds the folder that calls it as one static library named after its path (see zarvok_target_name):
#   *.cpp                  the library (sub-folders included: a module may be a folder)
#   *_test.cpp             the test binary <target>_test, discovered into ctest
#   *_peer_test.cpp        the test binary <target>_peer_test, for tests that start a real peer (label "peer")
# DEPS are linked publicly; TEST_DEPS only into the test binaries.
function(zarvok_library)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  zarvok_target_name(target ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources "")
  set(tests "")
  set(peer_tests "")
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_peer_test\\.cpp$")
      list(APPEND peer_tests ${src})
    elseif(src MATCHES "_test\\.cpp$")
      list(APPEND tests ${src})
    else()
      list(APPEND sources ${src})
    endif()
  endforeach()

  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} ${scope} ${ARG_DEPS})
  if(sources)
    zarvok_warnings(${target})
  endif()

  if(ZARVOK_TESTS)
    if(tests)
      _zarvok_test_binary(${target}_test "${tests}" ${target} "${ARG_TEST_DEPS}" "")
    endif()
    if(peer_tests)
      _zarvok_test_binary(${target}_peer_test "${peer_tests}" ${target} "${ARG_TEST_DEPS}" "peer")
    endif()
  endif()
endfunction()

function(_zarvok_test_binary name sources library test_deps labels)
  add_executable(${name} ${sources})
  zarvok_warnings(${name})
  target_link_libraries(${name} PRIVATE ${library} ${test_deps} GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests find their fixtures and peers through these.
  target_compile_definitions(${name} PRIVATE
    ZARVOK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZARVOK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
    ZARVOK_SYSTEM_PYTHON="/usr/bin/python3")
  set(props "")
  if(labels)
    set(props LABELS ${labels})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props} ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# zarvok_bench(<name> sources... DEPS targets...): a Google Benchmark program under bench/.
function(zarvok_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  zarvok_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY ZARVOK_BENCHES ${name})
endfunction()

# zarvok_fuzz(<name> source DEPS targets...): a libFuzzer target under fuzz/.
function(zarvok_fuzz name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  zarvok_warnings(${name})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()
