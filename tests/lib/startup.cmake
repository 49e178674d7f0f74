voxalune_gtest(NAME lib_startup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
               LIBS voxalune_lib voxalune_gguf_model_gen)
voxalune_gtest(NAME lib_startup_speech_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_speech_test.cpp
               LIBS voxalune_lib voxalune_whisper_model_gen)
