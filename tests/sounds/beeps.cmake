voxalune_gtest(NAME sounds_beep_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/beep_test.cpp LIBS voxalune_sounds)
