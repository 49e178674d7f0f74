# The program in this process with the tests' desktop helpers (paced microphone, page harness).
pkg_check_modules(BENCH_DICTATION_X11 REQUIRED IMPORTED_TARGET x11)
target_include_directories(bench_dictation PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/shell)
target_link_libraries(bench_dictation PRIVATE PkgConfig::BENCH_DICTATION_X11)
target_compile_definitions(bench_dictation PRIVATE
  VOXALUNE_BINARY_DIR="${CMAKE_BINARY_DIR}" VOXALUNE_WHISPER_TREE="${WHISPER_TREE}")
add_dependencies(bench_dictation voxalune)
