pkg_check_modules(BENCH_ACCOUNT_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(bench_account_service PRIVATE PkgConfig::BENCH_ACCOUNT_HTTPLIB)
target_compile_definitions(bench_account_service
                           PRIVATE VOXALUNE_ACCOUNT_SERVICE="$<TARGET_FILE:voxalune-account-service>")
add_dependencies(bench_account_service voxalune-account-service)
