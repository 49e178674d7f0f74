pkg_check_modules(TEST_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(TEST_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
voxalune_gtest(NAME pages_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages_test.cpp
  LIBS voxalune_pages PkgConfig::TEST_BROTLIENC PkgConfig::TEST_LIBCRYPTO)
