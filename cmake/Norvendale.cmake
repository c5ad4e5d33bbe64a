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

# norv_test(<name> SOURCES ... LIBS ... [XVFB [SHARE_DISPLAY]] [WEB_ENGINE])
# One GoogleTest executable per area. CTest runs it in groups: one test per test suite (cut into parts of at
# most NORV_TEST_GROUP_CASES cases), so Qt, an engine or a web engine starts once per group, not per case.
# The group's output names every failing case. Widget tests run on the offscreen platform; XVFB ones need a
# real X server, and take it one program at a time unless SHARE_DISPLAY says that nothing of theirs depends
# on what else is on the screen (web views: the page renders in the engine's own process). WEB_ENGINE says its
# cases run the web engine: under the sanitizers AddressSanitizer leaves out its check of the size given to
# delete there, which the engine's own page teardown fails (in Qt's code, none of ours), and LeakSanitizer is
# off: the engine and the libraries it loads and unloads keep memory until the process ends.
set(NORV_TEST_GROUP_CASES 40 CACHE STRING "Most cases of one test suite that run in one process")
set(NORV_TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/NorvTestGroups.cmake)
function(norv_test name)
  cmake_parse_arguments(ARG "XVFB;SHARE_DISPLAY;WEB_ENGINE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} norv_test_support GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  norv_defaults(${name})
  # Test code needs no speed of its own and its long test bodies cost the optimiser the most: -O0 compiles
  # it about a fifth faster than -Og and half again faster than -O2 (it comes after the build type's -O2,
  # so it wins). The libraries under test keep the build type's optimisation.
  target_compile_options(${name} PRIVATE -O0)
  # Test sources all parse the same heavy headers (GoogleTest, Qt, the fixtures) and little else of their own:
  # batches twice the tree's size compile them in about a third less time.
  if(NORV_UNITY_BATCH_SIZE GREATER 0)
    math(EXPR batch "${NORV_UNITY_BATCH_SIZE} * 2")
    set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
  set(lock)
  if(ARG_XVFB)
    set(platform xcb)
    set(labels xvfb)
    # One window at a time on the shared X display: tests that read pixels must not be covered by another.
    if(NOT ARG_SHARE_DISPLAY)
      set(lock RESOURCE_LOCK x_display)
    endif()
  else()
    set(platform offscreen)
    set(labels unit)
  endif()
  set(environment "QT_QPA_PLATFORM=${platform};NORV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  # The groups are listed when CTest starts (the program must be built by then), and again only after a
  # rebuild. A group whose cases were all skipped (no local server, no bus) counts as skipped.
  set(skipped "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")
  set(sanitizer_options)
  set(sanitizer_properties)
  if(NORV_SANITIZE)
    # Leaks that no code of ours can free (cmake/lsan_suppressions.txt names them) are left out of every
    # test and of the programs the tests start, which inherit the setting. A sanitizer's report ends a
    # process with a status of its own, which no program gives, so that a test expecting a program's
    # failure status still fails on a report.
    set(sanitizer_options "LSAN_OPTIONS=string_append::suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.txt"
        "ASAN_OPTIONS=string_append::exitcode=23")
    if(ARG_WEB_ENGINE)
      list(APPEND sanitizer_options "ASAN_OPTIONS=string_append::new_delete_type_mismatch=0"
           "LSAN_OPTIONS=string_append::detect_leaks=0")
    endif()
    set(sanitizer_properties "ENVIRONMENT_MODIFICATION [==[${sanitizer_options}]==]")
  endif()
  set(properties "ENVIRONMENT [==[${environment}]==] ${sanitizer_properties} LABELS ${labels} TIMEOUT 600 ${lock} SKIP_REGULAR_EXPRESSION [==[${skipped}]==]")
  set(groups_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_groups.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(NOT EXISTS [==[$<TARGET_FILE:${name}>]==])
  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])
else()
  if(NOT EXISTS [==[${groups_file}]==] OR NOT [==[${groups_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${name}>]==]
     OR NOT [==[${groups_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    set(EXECUTABLE [==[$<TARGET_FILE:${name}>]==])
    set(WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(PREFIX [==[${name}]==])
    set(PROPERTIES [===[${properties}]===])
    set(MAX_CASES ${NORV_TEST_GROUP_CASES})
    set(CTEST_FILE [==[${groups_file}]==])
    include([==[${NORV_TEST_GROUPS_SCRIPT}]==])
  endif()
  include([==[${groups_file}]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  # The whole program once more, every case in one process: a case that leaves state behind (a process-wide
  # client, container, preference or variable) breaks a later one here, where a process per suite hides it
  # from the cases of other suites.
  # Started first (high cost): it is the longest test of its program.
  if(NORV_TEST_WHOLE)
    add_test(NAME ${name}.whole COMMAND ${name})
    set_tests_properties(${name}.whole PROPERTIES ENVIRONMENT "${environment}" LABELS "${labels};whole"
                         TIMEOUT 600 COST 1000 ${lock})
    if(sanitizer_options)
      set_tests_properties(${name}.whole PROPERTIES ENVIRONMENT_MODIFICATION "${sanitizer_options}")
    endif()
  endif()
endfunction()

# norv_moc_without_system_includes(): every AUTOMOC target of the tree runs moc through
# cmake/moc_without_system_includes.sh.in, which leaves the compiler's own include folders out of moc's
# (the script says why).
function(norv_moc_without_system_includes)
  get_target_property(moc Qt6::moc LOCATION)
  list(JOIN CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES ":" skipped)
  set(wrapper ${PROJECT_BINARY_DIR}/moc_without_system_includes)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/moc_without_system_includes.sh.in ${wrapper} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()
endfunction()
