voxalune_gtest(NAME lib_hotkeys_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hotkeys_test.cpp LIBS voxalune_lib)
voxalune_gtest(NAME lib_dictation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dictation_test.cpp LIBS voxalune_lib)
