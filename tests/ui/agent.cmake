# The agent and the History tab in the real program, under Xvfb, with the local account service,
# a loopback chat-completion service, a synthetic speech model and the paced microphone.
pkg_check_modules(AGENT_PAGE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
voxalune_gtest(NAME ui_agent_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/agent_program_test.cpp
               LIBS voxalune_startup PkgConfig::AGENT_PAGE_HTTPLIB DESKTOP)
add_dependencies(ui_agent_program_test voxalune-account-service whisper_test_models)
target_compile_definitions(ui_agent_program_test PRIVATE VOXALUNE_TEST_MODELS="${CMAKE_BINARY_DIR}/fixtures/whisper")
