pkg_check_modules(SHELL_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
voxalune_gtest(NAME shell_config_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_test.cpp LIBS voxalune_shell)
voxalune_gtest(NAME shell_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_test.cpp
               LIBS voxalune_startup PkgConfig::SHELL_TEST_HTTPLIB DESKTOP)
voxalune_gtest(NAME shell_secrets_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/secrets_test.cpp LIBS voxalune_startup DESKTOP)
voxalune_gtest(NAME shell_scale_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scale_test.cpp LIBS voxalune_startup DESKTOP
               ENV GDK_SCALE=2)
voxalune_gtest(NAME shell_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_test.cpp DESKTOP)
add_dependencies(shell_program_test voxalune)
