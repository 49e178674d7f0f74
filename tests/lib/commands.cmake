voxalune_gtest(NAME lib_commands_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/commands_test.cpp LIBS voxalune_lib)
voxalune_gtest(NAME lib_save_settings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_settings_test.cpp
  LIBS voxalune_lib voxalune_whisper_model_gen voxalune_gguf_model_gen)
target_include_directories(lib_save_settings_test PRIVATE ${CMAKE_SOURCE_DIR}/tools)
