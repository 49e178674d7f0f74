voxalune_gtest(NAME llm_model_weights_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_weights_test.cpp
  LIBS voxalune_llm voxalune_gguf_model_gen voxalune_llama)
