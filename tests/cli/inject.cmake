pkg_check_modules(CLI_TEST_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
find_package(X11 REQUIRED)
voxalune_gtest(NAME cli_inject_test DESKTOP
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/inject_test.cpp
  LIBS PkgConfig::CLI_TEST_GTK X11::X11)
add_dependencies(cli_inject_test voxalune-cli)
