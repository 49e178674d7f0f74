pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
voxalune_gtest(NAME lib_models_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/models_test.cpp
               LIBS voxalune_lib voxalune_whisper_model_gen voxalune_gguf_model_gen PkgConfig::HTTPLIB)
target_include_directories(lib_models_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/net ${CMAKE_SOURCE_DIR}/tools)
