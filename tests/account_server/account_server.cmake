pkg_check_modules(ACCOUNT_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
foreach(name account_auth_test account_data_test account_hostile_test account_service_test)
  voxalune_gtest(NAME ${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
                 LIBS PkgConfig::ACCOUNT_TEST_HTTPLIB nlohmann_json::nlohmann_json)
  add_dependencies(${name} voxalune-account-service)
endforeach()
# The service's own stop, in the test's process.
target_link_libraries(account_service_test PRIVATE voxalune_account_server)
