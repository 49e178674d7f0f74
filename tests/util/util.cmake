voxalune_gtest(NAME util_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp LIBS voxalune_util)
voxalune_gtest(NAME util_atomic_file_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/atomic_file_test.cpp LIBS voxalune_util)
voxalune_gtest(NAME util_private_files_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/private_files_test.cpp LIBS voxalune_util)
