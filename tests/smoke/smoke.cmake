voxalune_gtest(NAME smoke_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/third_party_test.cpp LIBS voxalune_whisper voxalune_llama)
