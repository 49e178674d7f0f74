pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
voxalune_gtest(NAME lib_agent_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/agent_test.cpp
               LIBS voxalune_lib PkgConfig::HTTPLIB)
target_include_directories(lib_agent_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/net)
