# The page tests (vitest + jsdom) in ui/; the page build has run npm ci before them.
find_program(NPX_EXECUTABLE npx REQUIRED)
add_test(NAME ui_vitest COMMAND ${NPX_EXECUTABLE} --no-install vitest run
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
set_tests_properties(ui_vitest PROPERTIES ENVIRONMENT "NO_COLOR=1" TIMEOUT 300)
add_test(NAME ui_lint COMMAND ${NPX_EXECUTABLE} --no-install eslint --max-warnings 0 src
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
set_tests_properties(ui_lint PROPERTIES ENVIRONMENT "NO_COLOR=1" TIMEOUT 300)
# The native defaults, as the program writes them for an empty settings file, against the copy
# that the page tests hold the page's defaults to: a change on either side fails one of the two.
add_test(NAME ui_native_defaults
         COMMAND sh -c "echo '{}' | \"$1\" settings parse | diff -u \"$2\" -"
                 native_defaults $<TARGET_FILE:voxalune-cli> ${CMAKE_SOURCE_DIR}/ui/src/testing/nativeDefaultSettings.json)
