# TDLib's JSON client library (libtdjson.so), unpacked once per machine by
# scripts/deps.d/20-tdlib.sh into ${ZORVY_DEPS_DIR}/tdlib/lib; run at configure time on a
# fresh machine. The program loads it at run time; the real-library tests load this file.
set(ZORVY_TDJSON_LIBRARY_FILE "${ZORVY_DEPS_DIR}/tdlib/lib/libtdjson.so")
if(NOT EXISTS "${ZORVY_TDJSON_LIBRARY_FILE}")
  message(STATUS "Unpacking libtdjson.so into ${ZORVY_DEPS_DIR}/tdlib (once per machine)")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "ZORVY_DEPS_DIR=${ZORVY_DEPS_DIR}"
            bash "${PROJECT_SOURCE_DIR}/scripts/deps.d/20-tdlib.sh"
    RESULT_VARIABLE _zorvy_tdlib_result)
  if(NOT _zorvy_tdlib_result EQUAL 0)
    message(FATAL_ERROR "libtdjson.so could not be prepared; run scripts/setup")
  endif()
endif()
