pkg_check_modules(SHELL_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
voxalune_gtest(NAME shell_config_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_test.cpp LIBS voxalune_shell)
voxalune_gtest(NAME shell_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_test.cpp
               LIBS voxalune_startup PkgConfig::SHELL_TEST_HTTPLIB DESKTOP)
voxalune_gtest(NAME shell_secrets_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/secrets_test.cpp LIBS voxalune_startup DESKTOP)
voxalune_gtest(NAME shell_scale_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scale_test.cpp LIBS voxalune_startup DESKTOP
               ENV GDK_SCALE=2)
voxalune_gtest(NAME shell_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_test.cpp DESKTOP)
add_executable(shell_storage_child ${CMAKE_CURRENT_LIST_DIR}/storage_child.cpp)
target_link_libraries(shell_storage_child PRIVATE voxalune_startup)
target_include_directories(shell_storage_child PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
voxalune_target(shell_storage_child)
add_dependencies(shell_program_test voxalune shell_storage_child)
add_dependencies(shell_test voxalune)
voxalune_gtest(NAME shell_downloads_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/downloads_test.cpp
               LIBS voxalune_startup PkgConfig::SHELL_TEST_HTTPLIB DESKTOP)
add_dependencies(shell_downloads_test voxalune)
voxalune_gtest(NAME shell_first_frame_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/first_frame_test.cpp
               LIBS voxalune_startup X11 DESKTOP)
add_dependencies(shell_first_frame_test voxalune)
