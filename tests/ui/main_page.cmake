# The main page in the real program, under Xvfb: sign-in, the frame, the Record tab and
# dictation driven from the page.
pkg_check_modules(MAIN_PAGE_X11 REQUIRED IMPORTED_TARGET x11)
voxalune_gtest(NAME ui_main_page_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_page_program_test.cpp
               LIBS voxalune_startup PkgConfig::MAIN_PAGE_X11 DESKTOP)
