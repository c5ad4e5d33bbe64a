# Run by CTest before the tests (norv_test's TEST_INCLUDE_FILES): lists the cases of one GoogleTest program
# and writes one CTest test per group of them to CTEST_FILE. A group is one test suite (a fixture or a
# TEST_P instantiation), cut into parts of at most MAX_CASES cases, so a process pays Qt's start (and an
# engine's or web engine's, where a suite shares one) once per group instead of once per case.
#
# Variables: EXECUTABLE, PREFIX (the CTest name of the program), PROPERTIES (set_tests_properties
# arguments), MAX_CASES, CTEST_FILE.
execute_process(
  COMMAND "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  # A program that cannot list its cases fails as a test of its own, with what it printed.
  file(WRITE "${CTEST_FILE}" "add_test([==[${PREFIX}.listing]==] [==[${EXECUTABLE}]==] --gtest_list_tests)\n")
  return()
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(suite "")
set(cases "")

# Writes the cases gathered for `suite` as one test per part of at most MAX_CASES.
macro(norv_flush_suite)
  list(LENGTH cases count)
  if(count GREATER 0)
    math(EXPR parts "(${count} + ${MAX_CASES} - 1) / ${MAX_CASES}")
    math(EXPR per_part "(${count} + ${parts} - 1) / ${parts}")
    set(part 1)
    set(filter "")
    set(in_part 0)
    foreach(case IN LISTS cases)
      if(filter STREQUAL "")
        set(filter "${suite}.${case}")
      else()
        string(APPEND filter ":${suite}.${case}")
      endif()
      math(EXPR in_part "${in_part} + 1")
      if(in_part EQUAL per_part)
        norv_write_group()
      endif()
    endforeach()
    if(in_part GREATER 0)
      norv_write_group()
    endif()
  endif()
  set(cases "")
endmacro()

macro(norv_write_group)
  set(name "${PREFIX}.${suite}")
  if(parts GREATER 1)
    string(APPEND name ".part${part}")
  endif()
  string(APPEND content
    "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES ${PROPERTIES})\n")
  math(EXPR part "${part} + 1")
  set(filter "")
  set(in_part 0)
endmacro()

foreach(line IN LISTS lines)
  # "Suite.  # TypeParam = ..." and "  Case  # GetParam() = ..." carry comments after the name.
  string(REGEX REPLACE " *#.*" "" line "${line}")
  if(line MATCHES "^  +(.+)$")
    set(case "${CMAKE_MATCH_1}")
    if(NOT case MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
      list(APPEND cases "${case}")
    endif()
  elseif(line MATCHES "^([^ ].*)\\.$")
    norv_flush_suite()
    set(suite "${CMAKE_MATCH_1}")
  endif()
endforeach()
norv_flush_suite()
file(WRITE "${CTEST_FILE}" "${content}")
