# The main page in the real program, under Xvfb, against the local account service: sign-in, the
# update notice, the Record tab and dictation driven from the page. (Built once the service
# program is part of the tree.)
if(TARGET voxalune-account-service)
  pkg_check_modules(MAIN_PAGE_X11 REQUIRED IMPORTED_TARGET x11)
  pkg_check_modules(MAIN_PAGE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  voxalune_gtest(NAME ui_main_page_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_page_program_test.cpp
                 LIBS voxalune_startup PkgConfig::MAIN_PAGE_X11 PkgConfig::MAIN_PAGE_HTTPLIB DESKTOP)
  add_dependencies(ui_main_page_program_test voxalune-account-service whisper_test_models)
  target_compile_definitions(ui_main_page_program_test PRIVATE VOXALUNE_TEST_MODELS="${CMAKE_BINARY_DIR}/fixtures/whisper")
  # The service helper names its neighbours in tests/support without the folder.
  target_include_directories(ui_main_page_program_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
endif()
