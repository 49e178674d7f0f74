# The program in this process with the tests' desktop helpers and the local account service
# (built on request, and only once the service program is part of the tree).
set_target_properties(bench_main_page PROPERTIES EXCLUDE_FROM_ALL TRUE)
if(TARGET voxalune-account-service)
  pkg_check_modules(BENCH_MAIN_PAGE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_include_directories(bench_main_page PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/shell
                             ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(bench_main_page PRIVATE PkgConfig::BENCH_MAIN_PAGE_HTTPLIB)
  target_compile_definitions(bench_main_page PRIVATE
    VOXALUNE_BINARY_DIR="${CMAKE_BINARY_DIR}" VOXALUNE_WHISPER_TREE="${WHISPER_TREE}")
  add_dependencies(bench_main_page voxalune-account-service)
endif()
