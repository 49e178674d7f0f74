pkg_check_modules(PAGE_NETWORK_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
voxalune_gtest(NAME shell_page_network_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_network_test.cpp
               LIBS voxalune_startup PkgConfig::PAGE_NETWORK_HTTPLIB DESKTOP)
add_dependencies(shell_page_network_test voxalune-account-service)
