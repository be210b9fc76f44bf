# Precompiled headers for the tests: GoogleTest and the standard headers nearly every test file includes
# (and Qt's Widgets for the tests of the view), parsed once per build instead of once per file (parsing them
# is more than a second of each test file's compile). One host target builds the header; every test of the
# same compile flags reuses it. GCC only; a header built with other flags is not used but parsed as text
# (-Winvalid-pch says so), so a result never depends on it. The libraries have none: their files are mostly
# code generation, and loading a header of this size cost them as much as it saved.
#
# Only for a build without a compiler cache (none found, or CCACHE_DISABLE=1): ccache takes about 3 s to find
# a file compiled with the header (the header is 100 MB) against 0.4 s for one without it, more than the
# header saves, so with a cache the cache does better.
option(SORVIN_PCH "Precompile the headers most test files include (GCC, builds without ccache)" ON)
set(SORVIN_PCH_ENABLED OFF)
if(SORVIN_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND (NOT CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache" OR "$ENV{CCACHE_DISABLE}"))
  set(SORVIN_PCH_ENABLED ON)
endif()

# A build configured without the cache but later run with it: ccache can cache a file compiled with a
# precompiled header only with this sloppiness (__TIME__ and #defines inside the header are not seen); set
# here for this build alone, not in the user's configuration.
find_program(SORVIN_ENV_PROGRAM env)
if(SORVIN_PCH_ENABLED AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache" AND SORVIN_ENV_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${SORVIN_ENV_PROGRAM} CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

set(SORVIN_PCH_TEST_HEADERS
  <gtest/gtest.h> <algorithm> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <filesystem> <fstream>
  <string> <thread> <vector>)
set(SORVIN_PCH_QT_HEADERS <QApplication> <QHBoxLayout> <QLabel> <QListWidget> <QPainter> <QPointer> <QTimer> <QWidget>)

# sorvin_use_test_pch(TARGET LIBS...): TARGET's test files (linking LIBS) are compiled with the precompiled
# header of the tests, sorvin_pch_tests; a target on Qt gets sorvin_pch_tests_qt, with Qt's headers and
# Qt's flags.
function(sorvin_use_test_pch target)
  if(NOT SORVIN_PCH_ENABLED)
    return()
  endif()
  set(host sorvin_pch_tests)
  set(headers ${SORVIN_PCH_TEST_HEADERS})
  set(libs GTest::gtest)
  if(ARGN MATCHES "Qt6::|sorvin_ui_qt")
    set(host sorvin_pch_tests_qt)
    list(APPEND headers ${SORVIN_PCH_QT_HEADERS})
    list(APPEND libs Qt6::Widgets Qt6::Test)
  endif()
  if(NOT TARGET ${host})
    # Built from an empty file, with the include folders and definitions of the libraries.
    add_library(${host} OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_host.cpp)
    target_link_libraries(${host} PRIVATE ${libs})
    target_compile_options(${host} PRIVATE ${SORVIN_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${host} PRIVATE ${headers})
    set_target_properties(${host} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()
