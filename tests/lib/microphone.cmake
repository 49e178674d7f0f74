# The desktop tests' paced microphone itself: it plays its clip in real time, sample for sample.
voxalune_gtest(NAME lib_paced_microphone_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/paced_microphone_test.cpp
               LIBS voxalune_audio)
add_dependencies(lib_paced_microphone_test voxalune-cli)
