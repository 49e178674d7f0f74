pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
voxalune_gtest(NAME net_http_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_test.cpp LIBS voxalune_net PkgConfig::HTTPLIB)
target_include_directories(net_http_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
