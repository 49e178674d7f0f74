voxalune_gtest(NAME lib_hotkeys_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hotkeys_test.cpp LIBS voxalune_lib)
voxalune_gtest(NAME lib_dictation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dictation_test.cpp LIBS voxalune_lib)
# The real program in this process, under Xvfb, with a synthetic speech model and a paced microphone.
pkg_check_modules(DICTATION_X11 REQUIRED IMPORTED_TARGET x11)
voxalune_gtest(NAME lib_dictation_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dictation_program_test.cpp
               LIBS voxalune_startup PkgConfig::DICTATION_X11 DESKTOP)
add_dependencies(lib_dictation_program_test whisper_test_models)
target_compile_definitions(lib_dictation_program_test PRIVATE VOXALUNE_TEST_MODELS="${CMAKE_BINARY_DIR}/fixtures/whisper")
