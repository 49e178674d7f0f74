# The Account tab, support tickets and About in the real program against the local account service.
pkg_check_modules(ACCOUNT_TAB_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(ACCOUNT_TAB_X11 REQUIRED IMPORTED_TARGET x11)
voxalune_gtest(NAME ui_account_tab_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/account_tab_program_test.cpp
               LIBS voxalune_startup PkgConfig::ACCOUNT_TAB_HTTPLIB PkgConfig::ACCOUNT_TAB_X11 DESKTOP)
add_dependencies(ui_account_tab_program_test voxalune voxalune-account-service whisper_test_models)
target_compile_definitions(ui_account_tab_program_test PRIVATE VOXALUNE_TEST_MODELS="${CMAKE_BINARY_DIR}/fixtures/whisper")
