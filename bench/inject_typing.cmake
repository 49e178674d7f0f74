# Types into a GTK entry of its own, with the delivery tests' desktop helpers.
pkg_check_modules(BENCH_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
find_package(X11 REQUIRED)
target_include_directories(bench_inject_typing PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_inject_typing PRIVATE PkgConfig::BENCH_GTK X11::X11)
