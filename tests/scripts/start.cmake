# scripts/start.sh with the real account service and a stand-in program: the service it starts
# is stopped when the program ends or fails, and without a desktop it says that one is needed.
add_test(NAME start_script
         COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop-session.sh ${CMAKE_CURRENT_LIST_DIR}/start_test.sh
                 ${CMAKE_SOURCE_DIR}/scripts/start.sh
                 ${CMAKE_BINARY_DIR}/src/account_server/voxalune-account-service)
set_tests_properties(start_script PROPERTIES TIMEOUT 120 LABELS desktop)
