pkg_check_modules(SHELL_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
voxalune_gtest(NAME shell_config_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_test.cpp LIBS voxalune_shell)
voxalune_gtest(NAME shell_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_test.cpp
               LIBS voxalune_startup PkgConfig::SHELL_TEST_HTTPLIB DESKTOP)
