voxalune_gtest(NAME llm_tokenizer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tokenizer_test.cpp LIBS voxalune_llm)
