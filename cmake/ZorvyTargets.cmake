# The layer table (cmake/layers.txt): for each library its folder and the project libraries
# it may use. zorvy_library links exactly those; scripts/check-layers checks the includes.
file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/layers.txt" _zorvy_layer_lines)
foreach(line IN LISTS _zorvy_layer_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(POP_FRONT fields library folder)
  list(REMOVE_ITEM fields "-")
  set(ZORVY_LAYER_${library}_DIR "${PROJECT_SOURCE_DIR}/${folder}")
  set(ZORVY_LAYER_${library}_USES "${fields}")
endforeach()

# zorvy_library(<name> [EXTERNAL ...])
#   A static library of every .cpp directly inside its folder of the layer table (an
#   interface library when the folder has headers only), linked to the project libraries its
#   row allows and to the EXTERNAL (third-party) targets. Sources include each other as
#   "<subsystem>/<File>.h" relative to logic/.
function(zorvy_library name)
  cmake_parse_arguments(A "" "" "EXTERNAL" ${ARGN})
  if(NOT DEFINED ZORVY_LAYER_${name}_DIR)
    message(FATAL_ERROR "${name} has no row in cmake/layers.txt")
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS "${ZORVY_LAYER_${name}_DIR}/*.cpp")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} "${PROJECT_SOURCE_DIR}/logic" "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} ${scope} ${ZORVY_LAYER_${name}_USES} ${A_EXTERNAL})
endfunction()

# zorvy_tests(<folder> PREFIX <prefix> [OPTIMISED] [DEPS ...] [ENV ...])
#   One test executable <prefix>_tests of every *Tests.cpp in <folder>, linked once, and one
#   CTest test <prefix>_<File> per source that runs only that file's suites (--gtest_filter),
#   so each file still runs in a process of its own, in parallel with the others.
#   OPTIMISED marks a folder whose tests need optimised code (real models through llama.cpp).
#   ZORVY_TEST_SET chooses the folders a build makes: all, optimised (only those marked) or
#   unoptimised (all others).
# What every test process gets: the test time zone, where the sources and builds are, and one
# OpenMP thread (Tesseract's recogniser and anything else on libgomp otherwise starts a
# spinning thread per core in every test process at once). The time-out is a hang guard,
# never a speed check: it is sized for a busy two-core machine running the sanitizer build.
set(ZORVY_TEST_ENVIRONMENT "TZ=Asia/Tashkent;OMP_THREAD_LIMIT=1;ZORVY_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZORVY_TEST_BINARY_DIR=${PROJECT_BINARY_DIR}")
set(ZORVY_TEST_HANG_GUARD 1500)

set(ZORVY_TEST_SET "all" CACHE STRING "Test folders to build: all, optimised or unoptimised")
set_property(CACHE ZORVY_TEST_SET PROPERTY STRINGS all optimised unoptimised)

# zorvy_unoptimised_when_sanitizing()
#   In the sanitizer build, compiles the calling folder's targets without optimisation (a macro:
#   it sets the folder's own flags).
macro(zorvy_unoptimised_when_sanitizing)
  if(CMAKE_BUILD_TYPE STREQUAL "Sanitize")
    foreach(lang C CXX)
      string(REGEX REPLACE "-O[0-9sz]" "-O0" CMAKE_${lang}_FLAGS_SANITIZE "${CMAKE_${lang}_FLAGS_SANITIZE}")
    endforeach()
  endif()
endmacro()

function(zorvy_tests dir)
  cmake_parse_arguments(A "OPTIMISED" "PREFIX" "DEPS;ENV" ${ARGN})
  if((ZORVY_TEST_SET STREQUAL "optimised" AND NOT A_OPTIMISED) OR
     (ZORVY_TEST_SET STREQUAL "unoptimised" AND A_OPTIMISED))
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*Tests.cpp")
  set(target "${A_PREFIX}_tests")
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${A_DEPS} zorvy_test_support GTest::gmock)
  # GoogleTest and GoogleMock parsed once, first in every (unity) source.
  target_precompile_headers(${target} REUSE_FROM zorvy_test_pch)
  set(seen_suites "")
  foreach(src IN LISTS srcs)
    get_filename_component(stem "${src}" NAME_WE)
    file(READ "${src}" body)
    string(REGEX MATCHALL "\n[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t\n]*[A-Za-z_][A-Za-z0-9_]*"
           found "\n${body}")
    set(suites "")
    foreach(match IN LISTS found)
      string(REGEX REPLACE ".*\\([ \t\n]*" "" suite "${match}")
      list(APPEND suites "${suite}")
    endforeach()
    list(REMOVE_DUPLICATES suites)
    if(NOT suites)
      continue()
    endif()
    set(filter "")
    foreach(suite IN LISTS suites)
      if(suite IN_LIST seen_suites)
        message(FATAL_ERROR "${src}: test suite ${suite} is also defined in another file of ${dir}")
      endif()
      list(APPEND seen_suites "${suite}")
      string(APPEND filter "${suite}.*:${suite}/*:*/${suite}.*:")
    endforeach()
    set(test "${A_PREFIX}_${stem}")
    add_test(NAME ${test} COMMAND ${target} "--gtest_filter=${filter}")
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "${ZORVY_TEST_ENVIRONMENT};${A_ENV}"
      TIMEOUT ${ZORVY_TEST_HANG_GUARD})
  endforeach()
endfunction()

# zorvy_benchmark(<name> <source> [DEPS ...])
function(zorvy_benchmark name src)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_executable(${name} "${src}")
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()

# zorvy_qt_tests(<folder> PREFIX <prefix> [DEPS ...] [ENV ...] [PCH <target>])
#   One QtTest executable (and one CTest test) per *Tests.cpp file in <folder>: each file
#   holds one test class and ends in QTEST_MAIN. Tests run offscreen with Qt Quick's software
#   renderer, away from the user's session bus and X server, with the leak suppressions for the
#   third-party libraries Qt loads (tests/app/lsan.supp; stacks unwound without frame
#   pointers, through Qt's own code, so a suppression can name the Qt function that leaks;
#   ten frames of each allocation are kept, which reach those functions: each frame unwound
#   this way costs, and thirty made the Qt suites two to four times slower).
#   They are unoptimised tests (tests/CMakeLists.txt makes none for ZORVY_TEST_SET "optimised").
#   PCH names a target whose precompiled headers every executable reuses.
function(zorvy_qt_tests dir)
  cmake_parse_arguments(A "" "PREFIX;PCH" "DEPS;ENV" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*Tests.cpp")
  foreach(src IN LISTS srcs)
    get_filename_component(stem "${src}" NAME_WE)
    set(target "${A_PREFIX}_${stem}")
    add_executable(${target} "${src}")
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_link_libraries(${target} PRIVATE ${A_DEPS} zorvy_qt_test_support Qt6::Test)
    if(A_PCH)
      target_precompile_headers(${target} REUSE_FROM ${A_PCH})
    endif()
    add_test(NAME ${target} COMMAND ${target})
    # The controls style is the program's own (app/shell/main.cpp), so views are tested as users see them.
    set_tests_properties(${target} PROPERTIES
      ENVIRONMENT "${ZORVY_TEST_ENVIRONMENT};QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;QT_QUICK_CONTROLS_STYLE=Basic;DBUS_SESSION_BUS_ADDRESS=disabled:;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/app/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0:malloc_context_size=10;${A_ENV}"
      TIMEOUT ${ZORVY_TEST_HANG_GUARD})
    # Away from any X server too: with DISPLAY set, the offscreen platform would make its
    # OpenGL contexts through GLX and load Mesa's drivers, which it unloads before the leak
    # check runs (their allocations could then not be named). A suite that draws in a real X
    # window takes this back (tests/CMakeLists.txt).
    set_property(TEST ${target} PROPERTY ENVIRONMENT_MODIFICATION "DISPLAY=unset:")
  endforeach()
endfunction()
