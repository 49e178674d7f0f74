# Synthetic speech models, generated at build time by tools/whisper_model_gen: an English-only
# one and a multilingual one of the tiny test dimensions, and an English-only one whose weights
# are all F32.
set(WHISPER_TEST_MODELS ${CMAKE_BINARY_DIR}/fixtures/whisper)
set(WHISPER_TEST_MODEL_FILES ${WHISPER_TEST_MODELS}/ggml-test.en.bin ${WHISPER_TEST_MODELS}/ggml-test.bin
    ${WHISPER_TEST_MODELS}/ggml-test-f32.en.bin)
add_custom_command(
  OUTPUT ${WHISPER_TEST_MODEL_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WHISPER_TEST_MODELS}
  COMMAND whisper_model_gen --preset test ${WHISPER_TEST_MODELS}/ggml-test.en.bin
  COMMAND whisper_model_gen --preset test --multilingual ${WHISPER_TEST_MODELS}/ggml-test.bin
  COMMAND whisper_model_gen --preset test --ftype f32 ${WHISPER_TEST_MODELS}/ggml-test-f32.en.bin
  DEPENDS whisper_model_gen
  COMMENT "Generating synthetic Whisper test models")
add_custom_target(whisper_test_models DEPENDS ${WHISPER_TEST_MODEL_FILES})

voxalune_gtest(NAME stt_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_test.cpp LIBS voxalune_stt voxalune_whisper)
voxalune_gtest(NAME speech_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/speech_test.cpp LIBS voxalune_stt voxalune_audio)
foreach(test stt_test speech_test)
  add_dependencies(${test} whisper_test_models)
  target_compile_definitions(${test} PRIVATE VOXALUNE_TEST_MODELS="${WHISPER_TEST_MODELS}")
endforeach()

voxalune_gtest(NAME stt_decoder_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoder_test.cpp
               LIBS voxalune_stt voxalune_audio voxalune_whisper_model_gen)
