pkg_check_modules(BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(bench_download PRIVATE PkgConfig::BENCH_HTTPLIB)
target_include_directories(bench_download PRIVATE ${CMAKE_SOURCE_DIR}/tests/net)
