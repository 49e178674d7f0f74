pkg_check_modules(X11_TESTS REQUIRED IMPORTED_TARGET x11)
voxalune_gtest(NAME hotkeys_accelerator_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/accelerator_test.cpp LIBS voxalune_hotkeys)
voxalune_gtest(NAME hotkeys_x11_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/x11_shortcuts_test.cpp
               LIBS voxalune_hotkeys PkgConfig::X11_TESTS DESKTOP)
