voxalune_gtest(NAME llm_model_weights_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_weights_test.cpp
  LIBS voxalune_llm voxalune_gguf_model_gen voxalune_llama)
voxalune_gtest(NAME llm_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_test.cpp
  LIBS voxalune_llm voxalune_gguf_model_gen)
voxalune_gtest(NAME llm_cli_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp
  LIBS voxalune_gguf_model_gen)
add_dependencies(llm_cli_test voxalune-cli)
voxalune_gtest(NAME llm_gguf_file_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gguf_file_test.cpp
  LIBS voxalune_llm voxalune_gguf_model_gen voxalune_ggml)
