voxalune_gtest(NAME lib_router_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/router_test.cpp ${CMAKE_CURRENT_LIST_DIR}/args_test.cpp LIBS voxalune_lib)
