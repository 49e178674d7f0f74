voxalune_gtest(NAME audio_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/recorder_test.cpp LIBS voxalune_audio)
voxalune_gtest(NAME alsa_capture_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/alsa_capture_test.cpp LIBS voxalune_audio)
