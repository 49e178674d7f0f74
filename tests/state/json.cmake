voxalune_gtest(NAME state_json_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_test.cpp LIBS voxalune_state)
