# Helpers shared by the component folders.

# Test files (and the precompiled header they share) are optimised at -O1 in optimised builds; see
# sorvin_test_settings.
set(SORVIN_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
include(${CMAKE_CURRENT_LIST_DIR}/SorvinPrecompiledHeaders.cmake)

# Aggregates: the tests worth running under ThreadSanitizer (label "tsan"), and the fuzz targets.
add_custom_target(tsan_tests)
add_custom_target(fuzz_targets)

# Adds every sub-folder of ROOT (any depth) that holds a CMakeLists.txt, shallowest first.
function(sorvin_add_folders root)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir ${list_file} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# sorvin_library(NAME SOURCES a.cpp ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One library per component folder; its headers are included as "<folder path below src>/file.h".
function(sorvin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# The include folders, definitions and optimisation every test source is compiled with. Test files are
# optimised at -O1 in optimised builds: the code they test keeps the build's level, and a test file compiles
# in a sixth less time (most of a test file is GoogleTest's macros, not code worth -O2).
function(sorvin_test_settings target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${SORVIN_TEST_COMPILE_OPTIONS})
  target_compile_definitions(${target} PRIVATE
    SORVIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SORVIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# Runs a test on a private sound server of its own (started before it, stopped after it): tests labelled
# "sound" are run through it, so that they can run side by side.
set(SORVIN_SOUND_LAUNCHER ${CMAKE_SOURCE_DIR}/scripts/with-sound-server.sh)

# sorvin_test(NAME SOURCES a_test.cpp ... LIBS ... [LABELS ...] [TIMEOUT seconds] [LOCK name] [COST n])
# A GoogleTest executable registered with CTest test by test. Each test labelled "sound" runs on a sound
# server of its own (SORVIN_SOUND_LAUNCHER) and is labelled "realtime" too: it plays or records in real
# time, and only such tests are tried again when they fail (scripts/test.sh). Tests of the same LOCK never run at the same time. A COST
# starts the tests early in a parallel run (a fresh build has no timings of earlier runs to order by), so a
# long test does not run alone at the end.
function(sorvin_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;LOCK;COST" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(extra_properties "")
  if(ARG_LOCK)
    set(extra_properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  if(ARG_COST)
    list(APPEND extra_properties COST ${ARG_COST})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  sorvin_test_settings(${name})
  sorvin_use_test_pch(${name} ${ARG_LIBS})
  if("sound" IN_LIST ARG_LABELS)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${SORVIN_SOUND_LAUNCHER})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}" ${extra_properties})
  if("sound" IN_LIST ARG_LABELS)
    # Discovery passes each property on as words, which splits a list of labels: the tests it found (its
    # list ${name}_TESTS) get "realtime" beside their labels in a script that CTest reads after its own.
    set(realtime_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_realtime.cmake)
    file(WRITE ${realtime_script}
         "foreach(test IN LISTS ${name}_TESTS)\n"
         "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARG_LABELS};realtime\")\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${realtime_script})
  endif()
  if("tsan" IN_LIST ARG_LABELS)
    add_dependencies(tsan_tests ${name})
  endif()
endfunction()

# sorvin_fuzz_target(NAME SOURCE fuzz.cpp LIBS ... [CORPUS dir])
# With SORVIN_FUZZ (clang) a libFuzzer binary; otherwise a replay driver that runs the
# corpus and a batch of random inputs through the target as an ordinary CTest test.
function(sorvin_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  if(SORVIN_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    add_dependencies(fuzz_targets ${name})
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    target_compile_definitions(${name} PRIVATE SORVIN_FUZZ_CORPUS_ROOT="${CMAKE_SOURCE_DIR}/tests/fuzz/corpus")
    if(SORVIN_TESTS)
      add_test(NAME ${name} COMMAND ${name})
      set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
    endif()
  endif()
endfunction()

# The target name of a component folder: src/audio/pipeline -> sorvin_audio_pipeline.
function(sorvin_component_name out_var)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" rel ${rel})
  set(${out_var} sorvin_${rel} PARENT_SCOPE)
endfunction()

# sorvin_component([PART_FOLDERS ...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...]): the library of the current
# src/ folder, built from every .cpp in it, in its detail/ sub-folder and in the PART_FOLDERS sub-folders
# (parts of this component that have a folder of their own but no library: they call into it and it into
# them). Several people can add files to one component without editing its CMakeLists.txt.
function(sorvin_component)
  cmake_parse_arguments(ARG "" "" "PART_FOLDERS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  sorvin_component_name(name)
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp)
  foreach(part IN LISTS ARG_PART_FOLDERS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${part}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  if(NOT sources)
    # Header-only for now (or a folder whose first files are still being written).
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS})
    return()
  endif()
  sorvin_library(${name} SOURCES ${sources} PUBLIC_LIBS ${ARG_PUBLIC_LIBS} PRIVATE_LIBS ${ARG_PRIVATE_LIBS})
endfunction()

# sorvin_component_tests(LIBS ... [DEPENDS targets ...] [DEFINITIONS NAME=value ...]): the tests of the current
# tests/ folder, one executable per kind of test file rather than one per file (less linking, fewer programs
# to list). The kind comes from the file name: *_tsan_test.cpp also runs under ThreadSanitizer (label "tsan"),
# *_slow_test.cpp gets a longer time limit, *_sound_test.cpp plays or records (label "sound", each test on
# a sound server of its own); any other *_test.cpp is a plain test. tests/audio/codecs builds
# audio_codecs_tests and, when it has such files, audio_codecs_tsan_tests, audio_codecs_slow_tests and
# audio_codecs_sound_tests.
# Files are found, not listed: a new test file needs no edit here. All files of a kind share one program, so
# a test file keeps its helpers and fixtures in an anonymous namespace. The folder's shared test helpers
# (*.cpp not ending in _test.cpp) are compiled once and linked into every executable of the folder. DEPENDS
# names programs the tests run (built first); DEFINITIONS are compile definitions of every test file;
# SOUND_LOCK names a lock the folder's sound tests take (sorvin_test's LOCK).
function(sorvin_component_tests)
  cmake_parse_arguments(ARG "" "SOUND_LOCK" "LIBS;DEPENDS;DEFINITIONS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB all_cpp CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT tests)
    return()
  endif()
  set(helpers ${all_cpp})
  list(REMOVE_ITEM helpers ${tests})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" base ${folder})

  set(helper_objects "")
  if(helpers)
    add_library(${base}_test_support OBJECT ${helpers})
    sorvin_test_settings(${base}_test_support)
    target_link_libraries(${base}_test_support PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Threads::Threads)
    target_compile_definitions(${base}_test_support PRIVATE ${ARG_DEFINITIONS})
    sorvin_use_test_pch(${base}_test_support ${ARG_LIBS})
    set(helper_objects $<TARGET_OBJECTS:${base}_test_support>)
  endif()

  foreach(kind plain tsan slow sound)
    if(kind STREQUAL "plain")
      set(name ${base}_tests)
      set(kind_tests ${tests})
      list(FILTER kind_tests EXCLUDE REGEX "_(tsan|slow|sound)_test\\.cpp$")
    else()
      set(name ${base}_${kind}_tests)
      set(kind_tests ${tests})
      list(FILTER kind_tests INCLUDE REGEX "_${kind}_test\\.cpp$")
    endif()
    if(NOT kind_tests)
      continue()
    endif()
    set(labels "")
    set(timeout 300)
    set(lock "")
    set(cost "")
    if(kind STREQUAL "tsan")
      set(labels tsan)
    elseif(kind STREQUAL "slow")
      set(timeout 1200)
      set(cost 1000)
    elseif(kind STREQUAL "sound")
      set(labels sound)
      set(timeout 900)
      set(lock ${ARG_SOUND_LOCK})
    endif()
    sorvin_test(${name} SOURCES ${kind_tests} ${helper_objects} LIBS ${ARG_LIBS} LABELS ${labels} TIMEOUT ${timeout}
                LOCK ${lock} COST ${cost})
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    if(ARG_DEPENDS)
      add_dependencies(${name} ${ARG_DEPENDS})
    endif()
  endforeach()
endfunction()

# sorvin_preload_value(OUT_VAR TARGET): what LD_PRELOAD holds to load the library TARGET (a MODULE of the
# tests) into a program of this build. The AddressSanitizer run-time refuses to start unless it is the first
# library loaded, so in such a build it is preloaded ahead of TARGET.
function(sorvin_preload_value out_var target)
  set(value "$<TARGET_FILE:${target}>")
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(value "${runtime}:${value}")
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

# sorvin_quick_start(TARGET): a command-line program that starts many times in a row (tests and scripts run
# it once per file). The C++ run-time goes in statically: the loader then binds only the few symbols the
# program uses instead of all of libstdc++'s (2.8 M instructions and 10 libraries before the first block of
# sorvin-pipe was read, 0.8 M and 8 after). The libraries it opens at run time have C interfaces: FFmpeg's
# bring the shared libstdc++ along for their own use, and no C++ object or exception crosses between the two.
# Sanitizer builds keep the shared run-time their checks need.
function(sorvin_quick_start target)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize" AND NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-fsanitize")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
