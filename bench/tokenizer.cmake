target_compile_definitions(bench_tokenizer PRIVATE VOXALUNE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           VOXALUNE_WHISPER_TREE="${WHISPER_TREE}")
