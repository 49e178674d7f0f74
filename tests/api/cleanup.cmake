voxalune_gtest(NAME cleanup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cleanup_test.cpp LIBS voxalune_api)
# The driver's cleanup subcommand is run as a program.
add_dependencies(cleanup_test voxalune-cli)
