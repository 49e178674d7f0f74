voxalune_gtest(NAME lib_records_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_test.cpp LIBS voxalune_lib)
voxalune_gtest(NAME lib_records_cli_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_cli_test.cpp
               LIBS voxalune_state voxalune_sounds)
add_dependencies(lib_records_cli_test voxalune-cli)
voxalune_gtest(NAME lib_killed_writes_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/killed_writes_test.cpp
               LIBS voxalune_lib voxalune_shell)
