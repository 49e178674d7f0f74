# cmake --install into a temporary prefix: the desktop entry valid, the icon it names present at
# every size, nothing written that the manifest does not list, and the uninstall leaves nothing.
add_test(NAME install_and_uninstall
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake)
set_tests_properties(install_and_uninstall PROPERTIES TIMEOUT 120 RESOURCE_LOCK install_manifest)
