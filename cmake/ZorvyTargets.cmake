# zorvy_library(<name> DIR <folder> [DEPS ...])
#   A static library of every .cpp directly inside <folder> (not its subfolders).
#   Sources include each other as "<subsystem>/<File>.h" relative to logic/.
function(zorvy_library name)
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${A_DIR}/*.cpp")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/logic" "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# zorvy_tests(<folder> PREFIX <prefix> [DEPS ...] [ENV ...])
#   One test executable (and one CTest test) per *Tests.cpp file in <folder>, so a test
#   file of one area never blocks building another's.
function(zorvy_tests dir)
  cmake_parse_arguments(A "" "PREFIX" "DEPS;ENV" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*Tests.cpp")
  foreach(src IN LISTS srcs)
    get_filename_component(stem "${src}" NAME_WE)
    set(target "${A_PREFIX}_${stem}")
    add_executable(${target} "${src}")
    target_link_libraries(${target} PRIVATE ${A_DEPS} zorvy_test_support GTest::gmock)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
      ENVIRONMENT "TZ=Asia/Tashkent;ZORVY_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZORVY_TEST_BINARY_DIR=${PROJECT_BINARY_DIR};${A_ENV}"
      TIMEOUT 600)
  endforeach()
endfunction()

# zorvy_benchmark(<name> <source> [DEPS ...])
function(zorvy_benchmark name src)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_executable(${name} "${src}")
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()
