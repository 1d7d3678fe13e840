# Small GGUF model folders generated at build time (tests and benchmarks never download one).
#   zorvy_test_model(<target> KIND chain|loop|random [SHAPE embd layers ff heads])
# makes the folder ${CMAKE_BINARY_DIR}/test-models/<target> (model.gguf + config.json) and a
# target of the same name that builds it.
set(ZORVY_TEST_MODEL_VOCAB "${ZORVY_LLAMA_VOCAB_DIR}/ggml-vocab-llama-spm.gguf")

function(zorvy_test_model name)
  cmake_parse_arguments(A "" "KIND" "SHAPE" ${ARGN})
  if(NOT TARGET zorvy_make_test_model)
    add_executable(zorvy_make_test_model "${PROJECT_SOURCE_DIR}/tests/support/models/MakeTestModel.cpp")
    target_link_libraries(zorvy_make_test_model PRIVATE zorvy::llama)
  endif()
  set(dir "${CMAKE_BINARY_DIR}/test-models/${name}")
  add_custom_command(
    OUTPUT "${dir}/model.gguf"
    COMMAND zorvy_make_test_model "${ZORVY_TEST_MODEL_VOCAB}" "${dir}" ${A_KIND} ${A_SHAPE}
    DEPENDS zorvy_make_test_model "${ZORVY_TEST_MODEL_VOCAB}"
    COMMENT "Writing the ${A_KIND} test model ${name}"
    VERBATIM)
  add_custom_target(${name} DEPENDS "${dir}/model.gguf")
endfunction()
