#pragma once
// Hands a Whisper model file to whisper.cpp through a reader of our own: whole-block reads at
// explicit offsets, weights read straight into their destination, whose pages are made
// present in one call first (a fault per 4 KiB page costs more than the copy).
#include <whisper.h>

#include <filesystem>

#include "util/handle.h"

namespace voxalune::stt {

using WhisperContext = Handle<whisper_context, whisper_free>;

// The context, or null when whisper.cpp refuses the file, or the file ends before the length
// it had when it was opened (one that shrank while it was read).
WhisperContext load_whisper_model(const std::filesystem::path& path, const whisper_context_params& params);

}  // namespace voxalune::stt
