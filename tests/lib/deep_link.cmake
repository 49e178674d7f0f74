pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
voxalune_gtest(NAME lib_deep_link_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/deep_link_test.cpp
               LIBS voxalune_lib PkgConfig::HTTPLIB)
target_include_directories(lib_deep_link_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/net)
add_dependencies(lib_deep_link_test voxalune-cli voxalune)
voxalune_gtest(NAME lib_deep_link_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/deep_link_program_test.cpp
               LIBS voxalune_startup PkgConfig::HTTPLIB DESKTOP)
target_include_directories(lib_deep_link_program_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/net)
add_dependencies(lib_deep_link_program_test voxalune)
