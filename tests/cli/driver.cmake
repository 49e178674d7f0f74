# voxalune-cli's own conventions: help, unknown commands, failures explained, its log output.
voxalune_gtest(NAME cli_driver_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_test.cpp)
add_dependencies(cli_driver_test voxalune-cli)
