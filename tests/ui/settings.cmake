# The Settings tab and the first-run model setup in the real program, with the local account
# service and a loopback model hub.
pkg_check_modules(SETTINGS_X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(SETTINGS_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
voxalune_gtest(NAME ui_settings_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_program_test.cpp
               LIBS voxalune_startup voxalune_whisper_model_gen PkgConfig::SETTINGS_X11 PkgConfig::SETTINGS_HTTPLIB DESKTOP)
target_include_directories(ui_settings_program_test PRIVATE ${CMAKE_SOURCE_DIR}/tools)
add_dependencies(ui_settings_program_test voxalune-account-service)
