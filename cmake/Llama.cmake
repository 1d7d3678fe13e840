# llama.cpp, built once as static CPU libraries by scripts/deps.d/10-llama.sh into
# ${ZORVY_DEPS_DIR}/llama (source in src/, build in build/). A fresh machine gets it built at
# configure time. Imported targets:
#   zorvy::llama        libllama + ggml (the engine and the gguf reader/writer)
#   zorvy::llama_common the chat-template engine (libllama-common) on top of zorvy::llama
set(ZORVY_LLAMA_ROOT "${ZORVY_DEPS_DIR}/llama")
set(ZORVY_LLAMA_SOURCE_DIR "${ZORVY_LLAMA_ROOT}/src")
set(ZORVY_LLAMA_BUILD_DIR "${ZORVY_LLAMA_ROOT}/build")

set(_zorvy_llama_libs
  src/libllama.a
  ggml/src/libggml.a
  ggml/src/libggml-cpu.a
  ggml/src/libggml-base.a
  common/libllama-common.a
  common/libllama-common-base.a
  vendor/cpp-httplib/libcpp-httplib.a)

set(_zorvy_llama_missing FALSE)
foreach(lib IN LISTS _zorvy_llama_libs)
  if(NOT EXISTS "${ZORVY_LLAMA_BUILD_DIR}/${lib}")
    set(_zorvy_llama_missing TRUE)
  endif()
endforeach()
if(_zorvy_llama_missing)
  message(STATUS "Building llama.cpp into ${ZORVY_LLAMA_ROOT} (once per machine)")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "ZORVY_DEPS_DIR=${ZORVY_DEPS_DIR}"
            bash "${PROJECT_SOURCE_DIR}/scripts/deps.d/10-llama.sh"
    RESULT_VARIABLE _zorvy_llama_result)
  if(NOT _zorvy_llama_result EQUAL 0)
    message(FATAL_ERROR "llama.cpp could not be prepared; run scripts/setup")
  endif()
endif()

function(_zorvy_import_static name file)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${ZORVY_LLAMA_BUILD_DIR}/${file}")
endfunction()

_zorvy_import_static(zorvy_llama_ggml_base ggml/src/libggml-base.a)
_zorvy_import_static(zorvy_llama_ggml_cpu ggml/src/libggml-cpu.a)
_zorvy_import_static(zorvy_llama_ggml ggml/src/libggml.a)
_zorvy_import_static(zorvy_llama_lib src/libllama.a)
_zorvy_import_static(zorvy_llama_common_lib common/libllama-common.a)
_zorvy_import_static(zorvy_llama_common_base common/libllama-common-base.a)
_zorvy_import_static(zorvy_llama_httplib vendor/cpp-httplib/libcpp-httplib.a)

set_target_properties(zorvy_llama_ggml_base PROPERTIES INTERFACE_LINK_LIBRARIES "Threads::Threads;m")
set_target_properties(zorvy_llama_ggml_cpu PROPERTIES INTERFACE_LINK_LIBRARIES "zorvy_llama_ggml_base")
set_target_properties(zorvy_llama_ggml PROPERTIES INTERFACE_LINK_LIBRARIES "zorvy_llama_ggml_cpu;zorvy_llama_ggml_base;${CMAKE_DL_LIBS}")
set_target_properties(zorvy_llama_lib PROPERTIES INTERFACE_LINK_LIBRARIES "zorvy_llama_ggml")
set_target_properties(zorvy_llama_httplib PROPERTIES INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;Threads::Threads")
set_target_properties(zorvy_llama_common_lib PROPERTIES
  INTERFACE_LINK_LIBRARIES "zorvy_llama_common_base;zorvy_llama_lib;zorvy_llama_httplib")

add_library(zorvy_llama_headers INTERFACE)
target_include_directories(zorvy_llama_headers SYSTEM INTERFACE
  "${ZORVY_LLAMA_SOURCE_DIR}/include" "${ZORVY_LLAMA_SOURCE_DIR}/ggml/include")

add_library(zorvy::llama INTERFACE IMPORTED GLOBAL)
set_target_properties(zorvy::llama PROPERTIES INTERFACE_LINK_LIBRARIES "zorvy_llama_headers;zorvy_llama_lib")

add_library(zorvy_llama_common_headers INTERFACE)
target_include_directories(zorvy_llama_common_headers SYSTEM INTERFACE
  "${ZORVY_LLAMA_SOURCE_DIR}/common" "${ZORVY_LLAMA_SOURCE_DIR}/vendor")
add_library(zorvy::llama_common INTERFACE IMPORTED GLOBAL)
set_target_properties(zorvy::llama_common PROPERTIES
  INTERFACE_LINK_LIBRARIES "zorvy_llama_common_headers;zorvy_llama_common_lib;zorvy::llama")

# The vocabulary-only GGUF files of the llama.cpp tree (for test models).
set(ZORVY_LLAMA_VOCAB_DIR "${ZORVY_LLAMA_SOURCE_DIR}/models")
