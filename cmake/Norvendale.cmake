# Helpers shared by every target of the tree.

# norv_defaults(<target>): the warnings every target of the tree is built with.
function(norv_defaults target)
  # Batched sources make gcc see anonymous-namespace types of a source as if they came from a header.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-subobject-linkage)
endfunction()

# norv_library(<name> <STATIC|SHARED> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(norv_library name type)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} ${type} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  norv_defaults(${name})
endfunction()

# norv_test(<name> SOURCES ... LIBS ... [XVFB])
# One GoogleTest executable per area; every case is its own CTest test.
# Widget tests run on the offscreen platform; XVFB ones need a real X server.
function(norv_test name)
  cmake_parse_arguments(ARG "XVFB" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} norv_test_support GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  norv_defaults(${name})
  # Test code needs no speed of its own and its long test bodies cost the optimiser the most: -Og
  # compiles it about 40 % faster than -O2 (it comes after the build type's -O2, so it wins).
  target_compile_options(${name} PRIVATE -Og)
  if(ARG_XVFB)
    set(platform xcb)
    set(labels xvfb)
    # One window at a time on the shared X display: tests that read pixels must not be covered by another.
    set(lock RESOURCE_LOCK x_display)
  else()
    set(platform offscreen)
    set(labels unit)
    set(lock)
  endif()
  set(environment "QT_QPA_PLATFORM=${platform};NORV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  # Every parameterised suite names its cases, so CTest takes gtest's names as they are (no parameter values).
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${environment}" LABELS ${labels} TIMEOUT 120 ${lock})
  # The whole program once more, every case in one process: a case that leaves state behind (a process-wide
  # client, container, preference or variable) breaks a later one here, where one process per case hides it.
  # Started first (high cost): it is the longest test of its program.
  if(NORV_TEST_WHOLE)
    add_test(NAME ${name}.whole COMMAND ${name})
    set_tests_properties(${name}.whole PROPERTIES ENVIRONMENT "${environment}" LABELS "${labels};whole"
                         TIMEOUT 600 COST 1000 ${lock})
  endif()
endfunction()
