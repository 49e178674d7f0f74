pkg_check_modules(INJECT_TEST_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
find_package(X11 REQUIRED)
voxalune_gtest(NAME inject_test DESKTOP
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_injector_test.cpp
  LIBS voxalune_inject PkgConfig::INJECT_TEST_GTK X11::X11
  # The plain C locale, as a desktop session may well have: typing must not depend on it.
  ENV LC_ALL=C)
