# voxalune-cli's devices, record and transcribe, run as a user would run them.
voxalune_gtest(NAME cli_speech_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/speech_cli_test.cpp
               LIBS voxalune_audio nlohmann_json::nlohmann_json)
add_dependencies(cli_speech_test voxalune-cli whisper_test_models)
target_compile_definitions(cli_speech_test PRIVATE VOXALUNE_CLI="$<TARGET_FILE:voxalune-cli>"
                           VOXALUNE_TEST_MODELS="${CMAKE_BINARY_DIR}/fixtures/whisper")
