pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
voxalune_gtest(NAME stt_downloader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/downloader_test.cpp
               LIBS voxalune_stt voxalune_net PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
target_include_directories(stt_downloader_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/net)
