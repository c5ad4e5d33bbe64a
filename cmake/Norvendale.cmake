# Helpers shared by every target of the tree.

set(NORV_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QList> <QtCore/QHash>
  <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QDateTime>
  <functional> <memory> <optional> <vector> <string> <map>)

set(NORV_PCH_WIDGET_HEADERS <QtWidgets/QWidget> <QtWidgets/QLayout> <QtGui/QPainter>)

# norv_library(<name> <STATIC|SHARED> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [WIDGETS])
function(norv_library name type)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} ${type} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  norv_pch(${name} ${ARG_WIDGETS})
endfunction()

function(norv_pch target)
  # Lets ccache hash the precompiled header's contents instead of refusing to cache.
  if(CCACHE_PROGRAM)
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
  if(ARGV1)
    target_precompile_headers(${target} PRIVATE ${NORV_PCH_HEADERS} ${NORV_PCH_WIDGET_HEADERS})
  else()
    target_precompile_headers(${target} PRIVATE ${NORV_PCH_HEADERS})
  endif()
endfunction()

# norv_test(<name> SOURCES ... LIBS ... [XVFB])
# One GoogleTest executable per area; every case is its own CTest test.
# Widget tests run on the offscreen platform; XVFB ones need a real X server.
function(norv_test name)
  cmake_parse_arguments(ARG "XVFB" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} norv_test_support GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  norv_pch(${name} TRUE)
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
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=${platform};NORV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
               LABELS ${labels} TIMEOUT 120 ${lock})
endfunction()
